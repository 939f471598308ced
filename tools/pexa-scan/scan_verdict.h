#pragma once
// How a run's end is told on standard error: the summary of what was scanned and found, then the
// verdict and what to do about anything the scan missed.

#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"

namespace pexa::cli {

// The summary lines.
void PrintSummary(const scanner::ScanCoverage& coverage, const scanner::JobState& state);

// The summary, then the verdict that ends the log, and what to do when the scan missed something.
void PrintVerdict(const scanner::ScanCoverage& coverage, const scanner::JobState& state);

}  // namespace pexa::cli
