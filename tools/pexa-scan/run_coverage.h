#pragma once
// What a run's scan covers: the drives of its map, the machine's locked volumes and what --mount left.

#include <string>
#include <vector>

#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "scanner/engine/scan_coverage.h"
#include "tools/pexa-scan/partition_mount.h"

namespace pexa::cli {

// What a scan of the mode over the targets covers: the drives of the map, the machine's locked volumes
// and the partitions --mount could not mount.
scanner::ScanCoverage CoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                 const platform::DriveMap& drives, const common::FolderTable& folders,
                                 const MountOutcome& mounting);

}  // namespace pexa::cli
