#pragma once
// Drive types, worked out from the mount that holds a drive's folder, the way GetDriveType answers
// for a drive root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::platform {

enum class DriveType {
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6
};

struct MountEntry {
  std::string mountPoint;
  std::string fsType;
  std::string source;
  bool readOnly = false;
  // The device number of the mounted file system (its "major:minor"), as stat reports it for its files.
  std::uint64_t device = 0;
  // For a FUSE mount, the user who made it (its "user_id=" super option); -1 for any other mount.
  long long fuseOwner = -1;
};

// The mounts of /proc/self/mountinfo text, in the table's order.
std::vector<MountEntry> ParseMounts(std::string_view mountInfo);

// This process's mount table (/proc/self/mountinfo).
std::string ReadMountInfo();

// The mount of /proc/self/mountinfo text that holds `path` (an absolute, normalised path): the one with
// the longest mount point above it, the later one where mounts are stacked.
std::optional<MountEntry> FindMount(std::string_view mountInfo, const std::filesystem::path& path);

// The mount of /proc/self/mountinfo text whose file system has the device number of a file (st_dev),
// the later one where it is mounted at several places; nothing when none has.
std::optional<MountEntry> MountOfDevice(std::string_view mountInfo, std::uint64_t device);

// The file system a boot sector names at the start of a mount's source, a file or a block device
// (FUSE mounts such as ntfs-3g's name no type of their own): "NTFS", "EXFAT", or empty when the source is
// neither file nor device, cannot be read, or names neither.
std::string BootSectorFileSystem(std::string_view source);

// Whether the file system holding `folder` is mounted read-only (false when it cannot be asked).
bool MountedReadOnly(const std::filesystem::path& folder);

// "fixed", "removable", "network", "CD-ROM", "RAM disk", "no root folder" or "unknown".
std::string_view DriveTypeName(DriveType type);

// iso9660/udf → CD-ROM; network file systems → remote; tmpfs/ramfs → RAM disk; a block device that
// says it is removable → removable; anything else → fixed.
DriveType ClassifyMount(std::string_view fsType, bool removableDevice);

// Whether /sys says the block device behind "/dev/sdb1" (or its whole disk) is removable.
bool BlockDeviceRemovable(std::string_view source,
                          const std::filesystem::path& sysClassBlock = "/sys/class/block");

// The type of the drive whose root is the native folder; no root folder when it does not exist.
DriveType DriveTypeOfFolder(const std::filesystem::path& folder);

}  // namespace pexa::platform
