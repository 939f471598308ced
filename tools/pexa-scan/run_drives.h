#pragma once
// The drive map a run scans, and --drives, which prints it.

#include <optional>

#include "platform/drive_map.h"
#include "tools/pexa-scan/options.h"
#include "tools/pexa-scan/partition_mount.h"

namespace pexa::cli {

// The drive map of this run: the one given with --drive, else the installation's. A given map is handed
// on to the force-delete helper through the environment it inherits. Nothing when a --drive names no
// drive letter or no absolute folder.
std::optional<platform::DriveMap> RunDrives(const Options& options);

// --drives: one line per drive: letter, native folder, type, and whether it is mounted read-only; then
// one per locked volume, which no letter shows: "-", its device, "BitLocker" and why it is not scanned;
// then one per partition --mount could not mount: "-", its device, "unmounted" and the reason.
void PrintDrives(const platform::DriveMap& drives, const MountOutcome& mounting);

}  // namespace pexa::cli
