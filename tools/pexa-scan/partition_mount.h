#pragma once
// --mount and --mount-rw: the Windows partitions the disk service knows and has not mounted, mounted
// before the drive map is made, as a file manager would.

#include <vector>

#include "scanner/engine/scan_coverage.h"

namespace pexa::cli {

// What --mount could not mount: the partitions the disk service refused, each with its reason.
struct MountOutcome {
  bool asked = true;  // false when the disk service could not be asked at all
  std::vector<scanner::Uncovered> refused;
};

// Mounts every Windows partition the disk service has not mounted, saying so on standard error. A
// partition the service refuses (a damaged file system, a type it cannot mount) is warned about and left
// out; the others are mounted and scanned all the same.
MountOutcome MountWindowsPartitions(bool readWrite);

}  // namespace pexa::cli
