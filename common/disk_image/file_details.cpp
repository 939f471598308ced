/*
 * Turns The Sleuth Kit's view of a file into what a Windows listing shows. For NTFS the answers
 * come from the file's attribute list; for FAT and exFAT they come from the raw 32-byte directory
 * entry, found by turning the metadata address back into a place on the volume. DescribeFile
 * gathers the whole entry by way of WindowsAttributes and StreamAttribute. Stream names are listed
 * and looked up in the same Windows form, so a listed name finds its stream again.
 */
#include "common/disk_image/file_details.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/text_case.h"
#include "platform/windows_path.h"

namespace pexa::disk_image {

namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 bits would
// overflow a signed int. The bytes 20 08 00 00 give 0x820.
std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The first bytes of a small attribute's content (resident ones are in memory already).
bool ReadHead(const TSK_FS_ATTR* attr, unsigned char* out, std::size_t length) {
  // Content shorter than asked for is refused outright, because callers read at fixed offsets in
  // the buffer.
  if (attr == nullptr || attr->size < static_cast<TSK_OFF_T>(length)) {
    return false;
  }
  return tsk_fs_attr_read(attr, 0, reinterpret_cast<char*>(out), length, TSK_FS_FILE_READ_FLAG_NONE) ==
         static_cast<ssize_t>(length);
}

const TSK_FS_ATTR* FirstOfType(TSK_FS_FILE* file, TSK_FS_ATTR_TYPE_ENUM type) {
  const int count = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < count; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    if (attr != nullptr && attr->type == type) {
      return attr;
    }
  }
  return nullptr;
}

// A missing name and an empty one both mean the main data stream.
bool Unnamed(const TSK_FS_ATTR* attr) {
  return attr->name == nullptr || attr->name[0] == '\0';
}

// Starts from the stored bits and only adds to them. When the stored ones cannot be read it starts
// from 0, and the bits drawn from the attribute list are still reported.
std::uint32_t NtfsAttributes(TSK_FS_FILE* file) {
  // $STANDARD_INFORMATION: the file attributes are the 32 bits at offset 32.
  unsigned char standard[36];
  std::uint32_t attributes = 0;
  if (ReadHead(FirstOfType(file, TSK_FS_ATTR_TYPE_NTFS_SI), standard, sizeof standard)) {
    attributes = LittleEndian32(standard + 32);
  }
  const int count = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < count; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    // Named streams are passed over: their own compression or encryption does not mark the file.
    if (attr == nullptr || attr->type != TSK_FS_ATTR_TYPE_NTFS_DATA || !Unnamed(attr)) {
      continue;
    }
    if ((attr->flags & TSK_FS_ATTR_COMP) != 0) {
      attributes |= windows_attribute::kCompressed;
    }
    if ((attr->flags & TSK_FS_ATTR_SPARSE) != 0) {
      attributes |= windows_attribute::kSparse;
    }
    if ((attr->flags & TSK_FS_ATTR_ENC) != 0) {
      attributes |= windows_attribute::kEncrypted;
    }
  }
  if (FirstOfType(file, TSK_FS_ATTR_TYPE_NTFS_REPARSE) != nullptr) {
    attributes |= windows_attribute::kReparsePoint;
  }
  return attributes;
}

// Where The Sleuth Kit numbers FAT and exFAT directory entries from: every 32-byte slot from the first
// sector after the FATs (FAT12/16: the root folder; FAT32: cluster 2) or the cluster heap (exFAT) is
// one metadata address, counted from 3.
struct FatLayout {
  std::uint64_t sectorSize = 0;
  std::uint64_t firstSector = 0;
};

std::uint16_t LittleEndian16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Finds the sector size and the sector where entry numbering starts, from the boot sector, which
// is read anew on each call.
std::optional<FatLayout> ReadFatLayout(TSK_FS_INFO* fs, FileSystemKind kind) {
  unsigned char boot[512];
  if (tsk_fs_read(fs, 0, reinterpret_cast<char*>(boot), sizeof boot) != sizeof boot) {
    return std::nullopt;
  }
  FatLayout layout;
  if (kind == FileSystemKind::ExFat) {
    // exFAT stores the sector size as a power of two: 9 means 512 bytes, 12 means 4096. The range
    // is checked before the value is used as a shift count.
    if (boot[108] < 9 || boot[108] > 12) {
      return std::nullopt;
    }
    layout.sectorSize = std::uint64_t{1} << boot[108];
    layout.firstSector = LittleEndian32(boot + 88);
  } else {
    layout.sectorSize = LittleEndian16(boot + 11);
    const std::uint64_t reserved = LittleEndian16(boot + 14);
    const std::uint64_t fats = boot[16];
    // FAT32 leaves the 16-bit FAT size at 0 and uses the 32-bit one at offset 36. With 32 reserved
    // sectors and 2 FATs of 1000 sectors, the first sector is 2032.
    const std::uint64_t perFat =
        LittleEndian16(boot + 22) != 0 ? LittleEndian16(boot + 22) : LittleEndian32(boot + 36);
    layout.firstSector = reserved + fats * perFat;
  }
  // A sector size of 0 has to stop here, as FatEntry divides by the number of entries in a sector.
  if (layout.sectorSize < 512 || layout.sectorSize > 4096) {
    return std::nullopt;
  }
  return layout;
}

// The 32 bytes of the directory entry The Sleuth Kit's metadata address of a FAT or exFAT file points
// at; nothing for the root folder and The Sleuth Kit's own virtual files.
std::optional<std::array<unsigned char, 32>> FatEntry(TSK_FS_FILE* file, FileSystemKind kind) {
  constexpr TSK_INUM_T kFirstEntry = 3;
  TSK_FS_INFO* fs = file->fs_info;
  const TSK_INUM_T inum = file->meta->addr;
  const auto layout = ReadFatLayout(fs, kind);
  // Tested before the subtraction below, which is unsigned and would wrap for the root folder's
  // address, 2.
  if (inum < kFirstEntry || inum > fs->last_inum || !layout) {
    return std::nullopt;
  }
  const std::uint64_t perSector = layout->sectorSize / 32;
  const std::uint64_t slot = inum - kFirstEntry;
  // With 512-byte sectors and first sector 2032, address 20 is slot 17: 16 entries fill a sector,
  // so it is entry 1 of sector 2033, at byte 1040928.
  const auto at = static_cast<TSK_OFF_T>((layout->firstSector + slot / perSector) * layout->sectorSize +
                                         (slot % perSector) * 32);
  std::array<unsigned char, 32> entry{};
  if (tsk_fs_read(fs, at, reinterpret_cast<char*>(entry.data()), entry.size()) !=
      static_cast<ssize_t>(entry.size())) {
    return std::nullopt;
  }
  return entry;
}

constexpr unsigned char kExFatFileEntry = 0x85;
constexpr unsigned char kFatLongNameEntry = 0x0F;
constexpr unsigned char kFatVolumeLabel = 0x08;

// FAT and exFAT keep the attributes in the file's directory entry: byte 11 of a FAT entry, the 16
// bits at 4 of exFAT's file entry.
std::uint32_t FatAttributes(TSK_FS_FILE* file, FileSystemKind kind) {
  const auto entry = FatEntry(file, kind);
  if (!entry) {
    return 0;
  }
  if (kind == FileSystemKind::ExFat) {
    // The two bytes mean attributes only in a file entry, so other entry types report 0.
    return (*entry)[0] == kExFatFileEntry ? LittleEndian16(entry->data() + 4) : 0;
  }
  // A long-name entry has 0x0F here as a marker, not as attributes. For the rest, the mask keeps
  // the six defined bits.
  return (*entry)[11] == kFatLongNameEntry ? 0 : (*entry)[11] & 0x3FU;
}

}  // namespace

std::string WindowsFormName(std::string_view stored) {
  constexpr std::string_view kSlashStandIn = "\xEF\x80\xAF";  // U+F02F
  std::string shown;
  // Going byte by byte cannot split a character, since all bytes of a multi-byte UTF-8 sequence
  // are 0x80 or above.
  for (const char c : platform::NativeNameToWindows(stored)) {
    if (c == '/') {
      shown += kSlashStandIn;
    } else {
      shown += c;
    }
  }
  return shown;
}

bool IsFileSystemEntry(TSK_FS_FILE* file, FileSystemKind kind) {
  if (file->meta == nullptr || kind == FileSystemKind::Ntfs) {
    return false;
  }
  const auto entry = FatEntry(file, kind);
  // An entry that cannot be read counts as an ordinary file.
  if (!entry) {
    return false;
  }
  if (kind == FileSystemKind::ExFat) {
    return (*entry)[0] != kExFatFileEntry;  // the allocation bitmap, the up-case table, the label
  }
  // The long-name marker 0x0F includes the label bit 0x08, so it has to be ruled out first.
  return (*entry)[11] != kFatLongNameEntry && ((*entry)[11] & kFatVolumeLabel) != 0;
}

std::uint32_t WindowsAttributes(TSK_FS_FILE* file, FileSystemKind kind) {
  if (file->meta == nullptr) {
    return 0;
  }
  std::uint32_t attributes = kind == FileSystemKind::Ntfs ? NtfsAttributes(file) : FatAttributes(file, kind);
  // The metadata type decides the folder bit both ways, whatever the stored bits say, so it agrees
  // with isFolder in DescribeFile.
  if (file->meta->type == TSK_FS_META_TYPE_DIR) {
    attributes |= windows_attribute::kDirectory;
  } else {
    attributes &= ~windows_attribute::kDirectory;
  }
  return attributes;
}

const TSK_FS_ATTR* StreamAttribute(TSK_FS_FILE* file, FileSystemKind kind, std::string_view stream) {
  // FAT and exFAT files have no named streams, so any name finds nothing.
  if (kind != FileSystemKind::Ntfs) {
    return stream.empty() ? tsk_fs_file_attr_get(file) : nullptr;
  }
  const int count = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < count; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    if (attr == nullptr || attr->type != TSK_FS_ATTR_TYPE_NTFS_DATA) {
      continue;
    }
    if (stream.empty()
            ? Unnamed(attr)
            : !Unnamed(attr) && platform::EqualsIgnoringCase(WindowsFormName(attr->name), stream)) {
      return attr;
    }
  }
  return nullptr;
}

ImageEntry DescribeFile(TSK_FS_FILE* file, FileSystemKind kind, std::string_view name) {
  ImageEntry entry;
  entry.name = std::string(name);
  // Without metadata only the name is known, and the other fields keep their defaults.
  if (file->meta == nullptr) {
    return entry;
  }
  entry.id = file->meta->addr;
  entry.isFolder = file->meta->type == TSK_FS_META_TYPE_DIR;
  entry.modified = file->meta->mtime;
  entry.attributes = WindowsAttributes(file, kind);
  if (!entry.isFolder) {
    const TSK_FS_ATTR* data = StreamAttribute(file, kind, {});
    // The size falls back to the metadata's when there is no unnamed data; a negative one is
    // raised to 0, as the cast would make it enormous.
    entry.size = data != nullptr ? static_cast<std::uint64_t>(data->size)
                                 : static_cast<std::uint64_t>(std::max<TSK_OFF_T>(file->meta->size, 0));
  }
  if (kind != FileSystemKind::Ntfs) {
    return entry;
  }
  const int count = tsk_fs_file_attr_getsize(file);
  for (int i = 0; i < count; ++i) {
    const TSK_FS_ATTR* attr = tsk_fs_file_attr_get_idx(file, i);
    if (attr == nullptr) {
      continue;
    }
    if (attr->type == TSK_FS_ATTR_TYPE_NTFS_DATA && !Unnamed(attr)) {
      entry.streams.push_back(
          NamedStream{WindowsFormName(attr->name), static_cast<std::uint64_t>(attr->size)});
    } else if (attr->type == TSK_FS_ATTR_TYPE_NTFS_REPARSE) {
      unsigned char tag[4];
      // The tag is the first four bytes of the reparse data; if they cannot be read, the field
      // keeps its default.
      if (ReadHead(attr, tag, sizeof tag)) {
        entry.reparseTag = LittleEndian32(tag);
      }
    }
  }
  return entry;
}

}  // namespace pexa::disk_image
