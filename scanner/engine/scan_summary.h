#pragma once
// The summary that ends every scan, the same in the window's log, on pexa-scan's standard error and in
// its report: what was scanned (drive, folder, file system, read-only or read-write), what was not and
// why, the files examined and those not read, by reason; and the verdict: "Scan complete." only for a
// scan that covered all it was asked to.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"

namespace pexa::scanner {

inline constexpr const char* kScanCompleteText = "Scan complete.";

// How a scan ended: it covered all it was asked to; it missed something (a drive, a target, a part of
// the database); the user cut it short; it failed.
enum class ScanStatus { Complete, Incomplete, Interrupted, Failed };

// "complete", "incomplete", "interrupted", "failed".
const char* ScanStatusName(ScanStatus status);

// The facts of a summary, taken once from the coverage and the job's state.
struct ScanSummary {
  std::vector<CoveredTarget> scanned;
  std::vector<Uncovered> notScanned;
  std::int64_t filesExamined = 0;
  std::size_t notRead = 0;                     // files and folders
  std::map<std::string, int> notReadByReason;  // by reason, in the order of their text
  std::size_t threats = 0;
  std::size_t suspicious = 0;
  std::string verdict;    // as Verdict() says it
  bool complete = false;  // the coverage was
};

ScanSummary SummarizeScan(const ScanCoverage& coverage, const JobState& state);

// "Scanned: C: (/mnt/win, ntfs3, read-only)", "Not scanned: D: (/media/x): nothing is mounted on it",
// "12 files examined", "Not read: 2 (permission: 1, I/O error: 1)".
std::vector<std::string> SummaryLines(const ScanSummary& summary);
std::vector<std::string> SummaryLines(const ScanCoverage& coverage, const JobState& state);

// "Scan complete." when the scan covered all it was asked to; else what it missed first, as "Scan not
// complete: D: nothing is mounted on it (an empty mount point)".
std::string Verdict(const ScanCoverage& coverage);

}  // namespace pexa::scanner
