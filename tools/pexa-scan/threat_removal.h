#pragma once
// --remove: every threat the scan found goes, as through the window's "Remove" with every row checked.

#include "platform/drive_map.h"
#include "scanner/engine/job_state.h"
#include "tools/pexa-scan/options.h"

namespace pexa::cli {

// One driver request per threat, each printed as a REMOVED line, then the history records of the files
// that went. True when no threat was found, or every one is gone and its record appended.
bool RemoveAllFound(const Options& options, const platform::DriveMap& drives, const scanner::JobState& state);

}  // namespace pexa::cli
