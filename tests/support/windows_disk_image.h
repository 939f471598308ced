#pragma once
// Disk images laid out as Windows lays out a disk, made at test time without root, mount or loop
// device: partition tables by sgdisk (GPT) and sfdisk (MBR) on a plain file, NTFS by mkntfs filled
// through libntfs-3g (pexa_test_ntfs_fill), FAT32 by mkfs.vfat filled with mtools, each partition file
// written into place with dd. Conversions by qemu-img (VHDX, VHD, VMDK, qcow2), ewfacquire (E01) and
// split (raw in pieces). BitLocker volumes with files: a fresh NTFS encrypted through the volume key
// into one of the AES-XTS volumes Windows made (tests/data/bitlk-images.tar.xz).
//
// Failures throw std::runtime_error with what the tool said; MissingImageTools() says up front why images
// cannot be made here, for a test to skip with.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexa::test {

// A file to put into a partition: its Windows path from the partition's root
// ("Windows\System32\notepad.exe"; either slash) and its bytes. "report.txt:Zone.Identifier" is
// the named stream of report.txt (NTFS only). Folders on the way are made; a folder alone is a path
// ending in a slash.
struct LayoutFile {
  LayoutFile(std::string path, std::string content, std::uint32_t attributeBits = 0,
             std::string reparseBuffer = {})
      : windowsPath(std::move(path)),
        bytes(std::move(content)),
        attributes(attributeBits),
        reparse(std::move(reparseBuffer)) {}

  std::string windowsPath;
  std::string bytes;
  // FILE_ATTRIBUTE_* bits to set (kHidden | kSystem ...). On NTFS: compressed stores the data
  // compressed (on a folder: what is made in it), sparse leaves each zero 4 KiB block a hole,
  // encrypted marks the file as EFS does (its bytes stay plain). On FAT only read-only, hidden and
  // system.
  std::uint32_t attributes = 0;
  // A reparse point, its whole buffer: tag, data length, reserved, data (NTFS only).
  std::string reparse;
};

inline constexpr std::uint32_t kReadOnly = 0x1;
inline constexpr std::uint32_t kHidden = 0x2;
inline constexpr std::uint32_t kSystem = 0x4;
inline constexpr std::uint32_t kSparse = 0x200;
inline constexpr std::uint32_t kCompressed = 0x800;
inline constexpr std::uint32_t kEncrypted = 0x4000;

// A reparse buffer: `tag` with `data` behind the eight bytes of its header.
std::string ReparseBuffer(std::uint32_t tag, std::string_view data);
// A junction (mount point) to `windowsTarget` ("C:\Users"), as Windows writes its compatibility
// junctions: the substitute name "\??\C:\Users" and the print name, in UTF-16.
std::string JunctionReparse(std::string_view windowsTarget);

enum class FileSystemKind { kNone, kNtfs, kFat32 };
enum class PartitionRole { kEfiSystem, kMicrosoftReserved, kBasicData, kRecovery };

struct PartitionLayout {
  PartitionRole role = PartitionRole::kBasicData;
  FileSystemKind fileSystem = FileSystemKind::kNtfs;
  std::uint64_t sizeMiB = 16;
  std::string label;
  std::vector<LayoutFile> files;
  // A volume of the BitLocker archive ("bitlk-aes-xts-128"): the partition is that volume with this
  // NTFS (24 MiB) encrypted into it; sizeMiB must hold the volume (100 for most). Empty: a plain
  // partition.
  std::string bitLocker;
};

enum class PartitionTable { kGpt, kMbr, kNone };

struct DiskLayout {
  // kNone: the image is the first partition's file system alone.
  PartitionTable table = PartitionTable::kGpt;
  std::vector<PartitionLayout> partitions;
};

// Windows on a GPT disk: the EFI system partition (FAT32, with its boot manager), the Microsoft
// reserved partition, the NTFS "Windows" partition holding `windowsFiles` (and Windows\System32), the
// NTFS recovery partition (Recovery\WindowsRE\winre.wim); then, when `dataFiles` has any, an NTFS
// "Data" partition with them.
DiskLayout WindowsGptLayout(std::vector<LayoutFile> windowsFiles, std::vector<LayoutFile> dataFiles = {});
// The same on an MBR disk, as Windows installs for BIOS: "System Reserved" (NTFS, active), Windows,
// the recovery partition (type 0x27), and Data when given.
DiskLayout WindowsMbrLayout(std::vector<LayoutFile> windowsFiles, std::vector<LayoutFile> dataFiles = {});
// One NTFS file system with no partition table.
DiskLayout BareNtfsLayout(std::vector<LayoutFile> files);

// Where a partition ended up: bytes from the start of the raw disk (0 and the whole file for a bare
// file system).
struct BuiltPartition {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  PartitionRole role = PartitionRole::kBasicData;
  FileSystemKind fileSystem = FileSystemKind::kNone;
  std::string label;
  std::string bitLocker;
};

struct BuiltDisk {
  std::filesystem::path raw;
  std::vector<BuiltPartition> partitions;
};

enum class ImageFormat { kRaw, kSplitRaw, kE01, kVmdk, kVhd, kVhdx, kQcow2 };
std::string_view FormatName(ImageFormat format);

// The partitions' places, as Build will lay them out.
std::vector<BuiltPartition> PlanPartitions(const DiskLayout& layout);

// Builds the raw disk `folder`/disk.raw (the partition files it needs come and go in `folder`).
BuiltDisk BuildDisk(const std::filesystem::path& folder, const DiskLayout& layout);

// The raw disk converted into `folder`; the file to open (the .001 of a split raw, the .E01).
// Split raw comes in pieces of `pieceBytes` (default: four pieces, rounded up to a MiB).
std::filesystem::path ConvertDisk(const std::filesystem::path& raw, ImageFormat format,
                                  const std::filesystem::path& folder, std::uint64_t pieceBytes = 0);

// A copy of `image` at `to` cut to its first `keepBytes`.
std::filesystem::path TruncatedCopy(const std::filesystem::path& image, const std::filesystem::path& to,
                                    std::uint64_t keepBytes);
// A copy of `image` at `to` with `count` bytes from `offset` overwritten by a fixed non-zero pattern.
std::filesystem::path DamagedCopy(const std::filesystem::path& image, const std::filesystem::path& to,
                                  std::uint64_t offset, std::uint64_t count);

// An NTFS file system of `mib` MiB in the file `file`, by mkntfs, holding `files`.
void MakeNtfsFile(const std::filesystem::path& file, std::uint64_t mib, const std::string& label,
                  const std::vector<LayoutFile>& files);

// The secrets that open a volume of the BitLocker archive (from its images.conf).
struct BitLockerKeys {
  std::string recoveryPassword;      // 48 digits in groups of six
  std::string password;              // empty where the volume has none
  std::filesystem::path startupKey;  // the .BEK file; empty where the volume has none
};

// The archive unpacked into `folder` (once; later calls find it there): the volume file, and its keys.
std::filesystem::path BitLockerArchiveVolume(const std::filesystem::path& folder, std::string_view name);
BitLockerKeys BitLockerArchiveKeys(const std::filesystem::path& folder, std::string_view name);

struct BitLockerVolume {
  std::filesystem::path volume;
  BitLockerKeys keys;
};
// A copy of the archive's AES-XTS volume `name` at `folder`/NAME.img with an NTFS of `ntfsMiB`
// (holding `files`; at most 33 MiB, which ends before the first metadata area) encrypted into it
// through its volume key: it opens with the volume's keys.
BitLockerVolume MakeBitLockerVolume(const std::filesystem::path& folder, std::string_view name,
                                    const std::vector<LayoutFile>& files, std::uint64_t ntfsMiB = 24);
// The same into an existing volume file (`volume`, a copy of the archive's `name`) from the NTFS file
// `ntfs`, which must end before the volume's first metadata area.
void EncryptIntoBitLocker(const std::filesystem::path& volume, const BitLockerKeys& keys,
                          const std::filesystem::path& ntfs);

// A disk built once per build of the test program (not once per test case: CTest starts a process for
// each) and kept in the build tree, its conversions made on first use. Safe when several test
// processes ask at once; a rebuilt test program builds afresh.
class CachedDisk {
 public:
  CachedDisk(std::string name, DiskLayout layout);

  [[nodiscard]] const DiskLayout& Layout() const { return layout_; }
  [[nodiscard]] std::vector<BuiltPartition> Partitions() const { return PlanPartitions(layout_); }
  // The disk in this format, made on first use.
  [[nodiscard]] std::filesystem::path Image(ImageFormat format) const;
  // The folder the disk's files are kept in (the BitLocker archive is unpacked there too).
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::string name_;
  DiskLayout layout_;
  std::filesystem::path folder_;
};

// Empty when every tool the images need is here; otherwise which are missing (a reason to skip).
std::string MissingImageTools();

}  // namespace pexa::test
