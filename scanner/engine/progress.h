#pragma once
// What the 100 ms progress tick shows: during the file walk the walked files against the counted ones;
// during the known-files pass the known-file entries done against their total.

#include <cstdint>
#include <string>

#include "scanner/engine/job_state.h"

namespace pexa::scanner {

struct Progress {
  std::int32_t done = 0;   // of the pass under way: the files walked, or the known-file entries checked
  std::int32_t total = 0;  // what that pass has to do: the files counted, or the known-file entries
  std::int32_t totalFiles = 0;
  std::int32_t walkedFiles = 0;
  std::string currentPath;
  bool knownFilesPass = false;  // done and total are the known-files pass's, not the walk's

  // done × 100 / total, cut toward zero; while the total is 0 it divides by 100 instead (0 at the start).
  [[nodiscard]] std::int64_t PercentDone() const;
};

Progress ComputeProgress(const JobState& state, bool knownFilesWorkerRunning);

}  // namespace pexa::scanner
