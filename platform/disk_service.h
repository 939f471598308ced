#pragma once
// The desktop's disk service (UDisks2, on the system D-Bus): the Windows partitions it knows that are not
// mounted yet, and mounting one the way a file manager does, below /media, where the drive map's
// discovery finds it. A library of its own: only the programs that mount link the D-Bus client.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/locked_volumes.h"

namespace pexa::platform {

struct Partition {
  std::string object;  // the service's object path
  std::string device;  // "/dev/sdb1"
  std::string fsType;  // "ntfs", "vfat", "exfat"
  std::string label;
};

// Every partition of a Windows file system (ntfs, vfat, msdos, exfat) that the service knows, does not
// hide and has not mounted; or why the service could not be asked.
std::variant<std::vector<Partition>, std::string> UnmountedWindowsPartitions();

// Mounts the partition, read-only unless `readWrite`; the folder it was mounted on, or the service's
// reason for refusing.
std::variant<std::filesystem::path, std::string> MountPartition(const Partition& partition, bool readWrite);

// The machine's locked BitLocker volumes: those FindLockedVolumes reads, and those the disk service
// knows by their type (IdType BitLocker, no clear-text device), which it reads for a process that may
// not read the devices itself; each once.
std::vector<LockedVolume> LockedVolumesOfMachine();

}  // namespace pexa::platform
