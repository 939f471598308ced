/*
 * Opens an image in stages: the format is identified, the first sector is probed, the partition
 * table is read, and each slot then gets either a file system or the reason it has none. A file
 * system is reached through a reader pool, whose factory opens a separate image handle for each
 * reader. The factory runs once while the map is being built, so a partition that does not open is
 * found out here. Partitions and file systems sit in two vectors under the same index, which the
 * letter assignment and the lookup by letter both rely on.
 */
#include "common/disk_image/disk_image.h"

#include <cctype>
#include <vector>

#include "common/disk_image/bitlocker_volume.h"
#include "common/disk_image/drive_letters.h"
#include "common/disk_image/image_file.h"
#include "common/disk_image/partition_table.h"
#include "common/disk_image/reader_pool.h"

namespace pexa::disk_image {

namespace {

constexpr const char* kTruncated = "the image ends before this partition does (a truncated image)";

// Types outside NTFS, FAT and exFAT become None, which OpenReader refuses, so a pool is not built
// for such a file system.
FileSystemKind KindOf(TSK_FS_TYPE_ENUM type) {
  if (TSK_FS_TYPE_ISNTFS(type)) {
    return FileSystemKind::Ntfs;
  }
  switch (type) {
    case TSK_FS_TYPE_FAT12:
      return FileSystemKind::Fat12;
    case TSK_FS_TYPE_FAT16:
      return FileSystemKind::Fat16;
    case TSK_FS_TYPE_FAT32:
      return FileSystemKind::Fat32;
    case TSK_FS_TYPE_EXFAT:
      return FileSystemKind::ExFat;
    default:
      return FileSystemKind::None;
  }
}

// One reader: a fresh image handle and the file system opened on it at `offset`.
common::Result<std::unique_ptr<Reader>> OpenReader(TskImage image, std::uint64_t offset) {
  if (image == nullptr) {
    return common::Error{common::ErrorKind::Unreadable, TakeTskError()};
  }
  // The file system refers to the image handle it was opened on, so one Reader owns both.
  auto reader = std::make_unique<Reader>();
  reader->image = std::move(image);
  tsk_error_reset();
  reader->fs.reset(tsk_fs_open_img(reader->image.get(), static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
  if (reader->fs == nullptr) {
    tsk_error_reset();
    // Open compares the first words of this text, "no file system", to tell a file that is no disk
    // image, so the two must change together.
    return common::Error{common::ErrorKind::Unreadable, "no file system it can read (NTFS, FAT, exFAT)"};
  }
  if (KindOf(reader->fs->ftype) == FileSystemKind::None) {
    return common::Error{common::ErrorKind::Unreadable, std::string("a file system Windows does not read (") +
                                                            tsk_fs_type_toname(reader->fs->ftype) + ")"};
  }
  // last_block is what the file system claims and last_block_act the last block the image really
  // holds: one that claims blocks up to 999 in an image ending at 799 is refused.
  if (reader->fs->last_block_act < reader->fs->last_block) {
    return common::Error{common::ErrorKind::Unreadable, kTruncated};
  }
  return reader;
}

// Whether the disk's bytes at `offset` can be read at all: a truncated or damaged container (qcow2,
// VHDX, E01) opens, then fails the reads of what it lost.
std::optional<std::string> ReadFailure(TSK_IMG_INFO* disk, std::uint64_t offset) {
  char sector[512];
  tsk_error_reset();
  // A failed read returns -1, which converts to a huge unsigned value here and so differs from 512
  // just as a short count does.
  if (tsk_img_read(disk, static_cast<TSK_OFF_T>(offset), sector, sizeof sector) == sizeof sector) {
    return std::nullopt;
  }
  const std::string why = TakeTskError();
  return why.empty() ? "a short read" : why;
}

// Why a partition whose file system did not open cannot be read: its bytes when they cannot be read
// (the image lost them), else what the file system layer said.
std::string WhyUnreadable(TSK_IMG_INFO* disk, const PartitionSlot& slot, const common::Error& opening) {
  // Probes the first and the last sector: a slot at 1048576 of 1048576 bytes is read at 1048576
  // and at 2096640. A size of 0 would put the second probe before the slot, and Open sorts those
  // slots out earlier.
  for (const std::uint64_t at : {slot.offset, slot.offset + slot.size - 512}) {
    if (const auto failure = ReadFailure(disk, at)) {
      return "its data cannot be read from the image (a truncated or damaged image: " + *failure + ")";
    }
  }
  return opening.text;
}

struct Opened {
  std::shared_ptr<const ImageFileSystem> fileSystem;
  FileSystemKind kind = FileSystemKind::None;
};

// Runs the factory once to learn the kind, then hands that reader to the pool rather than opening
// it again. Open's two calls differ in their offsets: a plain partition's readers open at the
// slot's offset with volumeStart 0, an unlocked volume's open at 0 with the slot's offset as
// volumeStart.
common::Result<Opened> OpenFileSystem(ReaderPool::Factory factory, std::uint64_t volumeStart) {
  auto first = factory();
  if (!first) {
    return first.Failure();
  }
  const FileSystemKind kind = KindOf((*first)->fs->ftype);
  auto pool = std::make_shared<ReaderPool>(std::move(factory), std::move(*first), kind, volumeStart);
  return Opened{std::make_shared<const ImageFileSystem>(std::move(pool)), kind};
}

}  // namespace

std::string_view ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Raw:
      return "raw";
    case ImageFormat::SplitRaw:
      return "split raw";
    case ImageFormat::Ewf:
      return "E01";
    case ImageFormat::Vmdk:
      return "VMDK";
    case ImageFormat::Vhd:
      return "VHD";
    case ImageFormat::Vhdx:
      return "VHDX";
    case ImageFormat::Qcow2:
      return "qcow2";
  }
  // Reached only by a value outside the enum.
  return "raw";
}

common::Result<DiskImage> DiskImage::Open(const std::filesystem::path& file,
                                          std::span<const BitLockerKey> keys, const KeyPrompt& ask) {
  auto identified = IdentifyImage(file);
  if (!identified) {
    return identified.Failure();
  }
  // Shared because the reader factories below capture it and can outlive this call.
  const auto imageFile = std::make_shared<const ImageFile>(std::move(*identified));
  auto disk = OpenDisk(*imageFile);
  if (!disk) {
    return disk.Failure();
  }
  // Probed before the partition table is read, so lost data is reported as damage and not as a
  // table that makes no sense.
  if (const auto failure = ReadFailure(disk->get(), 0)) {
    return common::Error{common::ErrorKind::Damaged, file.string() + ": a damaged or truncated " +
                                                         std::string(ImageFormatName(imageFile->format)) +
                                                         " image: its first sector cannot be read (" +
                                                         *failure + ")"};
  }
  auto slots = ReadPartitionTable(disk->get());
  if (!slots) {
    return slots.Failure();
  }

  DiskImage image;
  image.format_ = imageFile->format;
  image.size_ = static_cast<std::uint64_t>((*disk)->size);
  for (const PartitionSlot& slot : *slots) {
    Partition partition;
    partition.index = slot.index;
    partition.offset = slot.offset;
    partition.size = slot.size;
    partition.description = slot.description;
    std::shared_ptr<const ImageFileSystem> fileSystem;
    // An empty slot is settled first, so neither the BitLocker check nor the last-sector probe
    // ever works on one.
    if (slot.size == 0) {
      partition.unreadable = kTruncated;
    } else if (slot.protectiveOnly) {
      partition.unreadable =
          "the disk's GPT partition table is damaged: only its protective MBR entry is left";
    } else if (IsBitLockerVolume(disk->get(), slot.offset)) {
      partition.bitlocker = true;
      std::vector<const BitLockerKey*> tried;
      for (const BitLockerKey& key : keys) {
        tried.push_back(&key);
      }
      // `tried` holds a pointer into this object, so it has to stay alive until UnlockBitLocker
      // returns.
      std::optional<BitLockerKey> asked;
      if (tried.empty() && ask) {
        asked = ask(partition.Name());
        if (asked) {
          tried.push_back(&*asked);
        }
      }
      // The unlocked volume keeps the disk handle it is given, while `disk` is still needed for
      // the remaining slots, so it gets one of its own.
      auto ownDisk = OpenDisk(*imageFile);
      auto volume = ownDisk ? UnlockBitLocker(std::move(*ownDisk), slot.offset, slot.size, tried)
                            : common::Result<std::shared_ptr<BitLockerVolume>>(ownDisk.Failure());
      if (!volume) {
        partition.unreadable = volume.Failure().text;
      } else {
        // The factory shares ownership of the volume, so later readers need no second unlocking.
        auto opened = OpenFileSystem([unlocked = *volume]() { return OpenReader(OpenUnlocked(unlocked), 0); },
                                     slot.offset);
        if (opened) {
          partition.fileSystem = opened->kind;
          fileSystem = std::move(opened->fileSystem);
        } else {
          partition.unreadable = "unlocked, but " + opened.Failure().text;
        }
      }
    } else {
      auto opened = OpenFileSystem(
          [imageFile, offset = slot.offset]() -> common::Result<std::unique_ptr<Reader>> {
            auto own = OpenDisk(*imageFile);
            if (!own) {
              return own.Failure();
            }
            return OpenReader(std::move(*own), offset);
          },
          0);
      if (opened) {
        partition.fileSystem = opened->kind;
        fileSystem = std::move(opened->fileSystem);
      } else {
        partition.unreadable = WhyUnreadable(disk->get(), slot, opened.Failure());
      }
    }
    // Truncation overrides whatever opened above. The bitlocker flag stays set, so such a
    // partition still gets a drive letter.
    if (slot.truncated) {
      partition.unreadable = kTruncated;
      partition.fileSystem = FileSystemKind::None;
      fileSystem = nullptr;
    }
    // Both vectors grow together, with a null file system for an unreadable partition, or their
    // indexes would drift apart.
    image.partitions_.push_back(std::move(partition));
    image.fileSystems_.push_back(std::move(fileSystem));
  }

  // A lone "whole disk" slot is an error only when no file system was recognised on it. One that
  // failed for another reason, such as a file system Windows does not read, stays in the map with
  // that reason.
  const bool noTable = image.partitions_.size() == 1 && image.partitions_[0].description == "whole disk";
  if (noTable && image.fileSystems_[0] == nullptr && !image.partitions_[0].bitlocker &&
      image.partitions_[0].unreadable.value_or("").starts_with("no file system")) {
    return common::Error{
        common::ErrorKind::Damaged,
        file.string() + ": not a disk image it can read (" + std::string(ImageFormatName(image.format_)) +
            ", but no partition table, no NTFS, FAT or exFAT file system and no BitLocker volume)"};
  }

  // A plain file named "Windows" does not count, only a folder does.
  AssignDriveLetters(image.partitions_, [&image](std::size_t i) {
    const auto& fs = image.fileSystems_[i];
    if (fs == nullptr) {
      return false;
    }
    const auto windows = fs->Find("\\Windows");
    return windows.Ok() && windows->entry.isFolder;
  });
  return image;
}

std::shared_ptr<const ImageFileSystem> DiskImage::FileSystem(char letter) const {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (std::size_t i = 0; i < partitions_.size(); ++i) {
    // Partitions without a letter carry 0, so a lookup of 0 must not match them.
    if (upper != 0 && partitions_[i].letter == upper) {
      return fileSystems_[i];
    }
  }
  return nullptr;
}

}  // namespace pexa::disk_image
