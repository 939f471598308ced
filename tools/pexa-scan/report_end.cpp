/*
 * Reduces the ways a run can end to one status and one reason, and closes the report with them and
 * the summary.
 */
#include "tools/pexa-scan/report_end.h"

#include <iostream>

#include "scanner/engine/scan_summary.h"

namespace pexa::cli {

void EndReport(scanner::ScanReport& report, const scanner::ScanCoverage& coverage,
               const scanner::JobState& state, const JobOutcome& outcome,
               const std::optional<std::string>& databaseError) {
  using scanner::ScanStatus;
  std::string reason;
  ScanStatus status = ScanStatus::Complete;
  // The first cause that holds wins: a run stopped by signal 15 that also failed is reported as
  // Interrupted, "stopped by signal 15".
  if (outcome.signal != 0) {
    status = ScanStatus::Interrupted;
    reason = "stopped by signal " + std::to_string(outcome.signal);
  } else if (outcome.failed) {
    status = ScanStatus::Failed;
    reason = outcome.failure;
  } else if (databaseError) {
    status = ScanStatus::Incomplete;
    reason = *databaseError;
  } else if (!coverage.Complete()) {
    // The reason stays empty here; the gaps reach the report through the summary made from the
    // coverage.
    status = ScanStatus::Incomplete;
  }
  report.End(scanner::SummarizeScan(coverage, state), status, reason);
  if (const auto failure = report.Failure()) {
    std::cerr << "pexa-scan: " << failure->text << "\n";
  }
}

}  // namespace pexa::cli
