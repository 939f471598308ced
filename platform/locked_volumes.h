#pragma once
// Partitions whose files cannot be read until they are unlocked: BitLocker volumes, whose boot sector
// carries the signature "-FVE-FS-" where a readable file system names itself. No drive shows them, so
// a scan names them among what it did not cover.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::platform {

struct LockedVolume {
  std::string device;  // "/dev/sdb3"
  bool operator==(const LockedVolume&) const = default;
};

// Whether the first bytes of a volume are a BitLocker boot sector.
bool IsBitLockerBootSector(std::string_view firstBytes);

// The block devices of the machine (those of `sysClassBlock`, opened in `devFolder`) that hold a locked
// BitLocker volume: a BitLocker boot sector and nothing unlocked on top of it (no holder, as the
// device-mapper's clear-text device of an unlocked one is). A device this process may not read is left
// to the disk service (see disk_service.h).
std::vector<LockedVolume> FindLockedVolumes(const std::filesystem::path& sysClassBlock = "/sys/class/block",
                                            const std::filesystem::path& devFolder = "/dev");

}  // namespace pexa::platform
