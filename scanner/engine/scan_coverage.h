#pragma once
// What a scan covers: each target it walks on a drive that is there, and each drive or target it could
// not walk, with the reason. Decided when the scan starts, from its mode, its targets and the drive
// map. A scan that was asked to cover something it could not is never clean, whatever it found.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "platform/locked_volumes.h"

namespace pexa::scanner {

// A target the scan walks, on a drive whose folder holds something to walk.
struct CoveredTarget {
  std::string target;  // Windows form, as the target list names it ("C:", "C:\Windows")
  char letter = 0;
  std::filesystem::path folder;  // the drive's native folder
  std::string fsType;            // as the mount table names it ("ntfs3", "fuseblk", "vfat")
  bool readOnly = false;
  bool operator==(const CoveredTarget&) const = default;
};

// Something the scan did not walk.
struct Uncovered {
  std::string name;              // "D:", a target ("C:\Data"), or empty for the scan as a whole
  std::filesystem::path folder;  // the native folder behind a drive, when there is one
  std::string reason;            // "nothing is mounted on it"
  std::string advice;            // what the user can do about it
  bool asked = true;             // whether the scan was asked to cover it: then it is not clean
  bool operator==(const Uncovered&) const = default;
};

struct ScanCoverage {
  std::vector<CoveredTarget> scanned;
  std::vector<Uncovered> notScanned;

  // The first thing the scan was asked to cover and did not, or nothing when it covered all.
  [[nodiscard]] const Uncovered* FirstShortfall() const;
  [[nodiscard]] bool Complete() const { return FirstShortfall() == nullptr; }
};

// What the summary says of a BitLocker volume no drive shows.
inline constexpr const char* kBitLockerText =
    "encrypted by BitLocker: not scanned (give its recovery key to scan it)";

// The coverage of a scan of `mode` that walks `targets` (path.ls or the owner's list) with the drive
// map, by the mounts of /proc/self/mountinfo text. Quick and Full scans need a Windows folder; a Full
// scan is asked for every Windows drive of the map, a Quick one for the Windows folder's, a Custom one
// for its targets. Every mapped drive is named, scanned or not, and so is every locked volume of the
// machine; those count as asked for when the map is the machine's own (made from its mounts), but
// for a Quick scan that found its Windows folder.
ScanCoverage PlanCoverage(common::ScanMode mode, const std::vector<std::string>& targets,
                          const platform::DriveMap& drives, const common::FolderTable& folders,
                          std::string_view mountInfo, const std::vector<platform::LockedVolume>& locked = {});

}  // namespace pexa::scanner
