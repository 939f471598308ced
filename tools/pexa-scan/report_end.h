#pragma once
// The --report file's last record: the summary of the scan, how it ended and why, when it fell short.

#include <optional>
#include <string>

#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"
#include "scanner/engine/scan_report.h"
#include "tools/pexa-scan/job_run.h"

namespace pexa::cli {

// A report that could not be written whole says so on standard error.
void EndReport(scanner::ScanReport& report, const scanner::ScanCoverage& coverage,
               const scanner::JobState& state, const JobOutcome& outcome,
               const std::optional<std::string>& databaseError);

}  // namespace pexa::cli
