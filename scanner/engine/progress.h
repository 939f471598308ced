#pragma once
// What the 100 ms progress tick shows: during the file walk the walked files against the counted ones;
// during the known-files pass the known-file entries done against their total.

#include <cstdint>
#include <string>

#include "scanner/engine/job_state.h"

namespace pexa::scanner {

struct Progress {
  std::int32_t maximum = 0;   // of the progress bar
  std::int32_t position = 0;  // of the progress bar
  std::string percent;        // "45%": done × 100 / total (100 while the total is 0), cut toward zero
  std::int32_t totalFiles = 0;
  std::int32_t walkedFiles = 0;
  std::string currentPath;
  bool knownFilesPass = false;  // the numbers are the known-files pass's, not the walk's
};

Progress ComputeProgress(const JobState& state, bool knownFilesWorkerRunning);

}  // namespace pexa::scanner
