#pragma once
// What a finished scan prints and writes of its findings: the THREAT and SUSPICIOUS lines, the files
// --digests and --unreadable ask for, and the count of what could not be read.

#include "scanner/engine/job_state.h"
#include "tools/pexa-scan/options.h"

namespace pexa::cli {

// Whether a threat or suspicious file was printed.
bool WriteResults(const Options& options, const scanner::JobState& state);

}  // namespace pexa::cli
