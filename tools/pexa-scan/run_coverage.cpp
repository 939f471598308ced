/*
 * Plans the coverage from the request and the mounts and locked volumes read at the time of the
 * call, then adds the refused partitions.
 */
#include "tools/pexa-scan/run_coverage.h"

#include "platform/disk_service.h"
#include "platform/mount_table.h"

namespace pexa::cli {

scanner::ScanCoverage CoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                 const platform::DriveMap& drives, const common::FolderTable& folders,
                                 const MountOutcome& mounting) {
  scanner::ScanCoverage coverage = scanner::PlanCoverage(
      mode, targets, drives, folders, platform::ReadMountInfo(), platform::LockedVolumesOfMachine());
  // PlanCoverage is not given the refused partitions, so they are appended afterwards.
  coverage.notScanned.insert(coverage.notScanned.end(), mounting.refused.begin(), mounting.refused.end());
  return coverage;
}

}  // namespace pexa::cli
