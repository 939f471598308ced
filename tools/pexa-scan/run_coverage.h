#pragma once
// What a run's scan covers, and how its end is told: the summary, the verdict and what to do.

#include <string>
#include <vector>

#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"
#include "tools/pexa-scan/partition_mount.h"

namespace pexa::cli {

// What a scan of the mode over the targets covers: the drives of the map, the machine's locked volumes
// and the partitions --mount could not mount.
scanner::ScanCoverage CoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                 const platform::DriveMap& drives, const common::FolderTable& folders,
                                 const MountOutcome& mounting);

// The summary lines, on standard error.
void PrintSummary(const scanner::ScanCoverage& coverage, const scanner::JobState& state);

// The summary, then the verdict that ends the log, and what to do when the scan missed something.
void PrintVerdict(const scanner::ScanCoverage& coverage, const scanner::JobState& state);

}  // namespace pexa::cli
