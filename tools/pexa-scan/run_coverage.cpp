#include "tools/pexa-scan/run_coverage.h"

#include <iostream>

#include "platform/disk_service.h"
#include "platform/mount_table.h"
#include "scanner/engine/scan_summary.h"

namespace pexa::cli {

scanner::ScanCoverage CoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                 const platform::DriveMap& drives, const common::FolderTable& folders,
                                 const MountOutcome& mounting) {
  scanner::ScanCoverage coverage = scanner::PlanCoverage(
      mode, targets, drives, folders, platform::ReadMountInfo(), platform::LockedVolumesOfMachine());
  coverage.notScanned.insert(coverage.notScanned.end(), mounting.refused.begin(), mounting.refused.end());
  return coverage;
}

void PrintSummary(const scanner::ScanCoverage& coverage, const scanner::JobState& state) {
  for (const std::string& line : scanner::SummaryLines(coverage, state)) {
    std::cerr << line << "\n";
  }
}

void PrintVerdict(const scanner::ScanCoverage& coverage, const scanner::JobState& state) {
  PrintSummary(coverage, state);
  std::cerr << scanner::Verdict(coverage) << "\n";
  if (const scanner::Uncovered* gap = coverage.FirstShortfall()) {
    std::cerr << gap->advice << "\n";
  }
}

}  // namespace pexa::cli
