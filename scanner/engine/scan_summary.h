#pragma once
// The summary that ends every scan, the same in the window's log and on pexa-scan's standard error: what
// was scanned (drive, folder, file system, read-only or read-write), what was not and why, the files
// examined and those not read, by reason; and the verdict: "Scan complete." only for a scan that
// covered all it was asked to.

#include <string>
#include <vector>

#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"

namespace pexa::scanner {

inline constexpr const char* kScanCompleteText = "Scan complete.";

// "Scanned: C: (/mnt/win, ntfs3, read-only)", "Not scanned: D: (/media/x): nothing is mounted on it",
// "12 files examined", "Not read: 2 (permission: 1, I/O error: 1)".
std::vector<std::string> SummaryLines(const ScanCoverage& coverage, const JobState& state);

// "Scan complete." when the scan covered all it was asked to; else what it missed first, as "Scan not
// complete: D: nothing is mounted on it (an empty mount point)".
std::string Verdict(const ScanCoverage& coverage);

}  // namespace pexa::scanner
