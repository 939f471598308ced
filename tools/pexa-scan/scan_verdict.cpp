/*
 * Writes the closing lines of a run to standard error, in the order summary, verdict, advice.
 */
#include "tools/pexa-scan/scan_verdict.h"

#include <iostream>
#include <string>

#include "scanner/engine/scan_summary.h"

namespace pexa::cli {

void PrintSummary(const scanner::ScanCoverage& coverage, const scanner::JobState& state) {
  for (const std::string& line : scanner::SummaryLines(coverage, state)) {
    std::cerr << line << "\n";
  }
}

void PrintVerdict(const scanner::ScanCoverage& coverage, const scanner::JobState& state) {
  PrintSummary(coverage, state);
  std::cerr << scanner::Verdict(coverage) << "\n";
  // Null when nothing fell short; otherwise only the first gap's advice is printed, however many
  // there are.
  if (const scanner::Uncovered* gap = coverage.FirstShortfall()) {
    std::cerr << gap->advice << "\n";
  }
}

}  // namespace pexa::cli
