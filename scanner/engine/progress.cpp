/*
 * Takes the done and total counts of the pass under way from the job state and gives them as a
 * whole percentage.
 */
#include "scanner/engine/progress.h"

namespace pexa::scanner {

std::int64_t Progress::PercentDone() const {
  // 64 bits, so that a count above 21 million files cannot overflow the product.
  return std::int64_t{done} * 100 / (total == 0 ? 100 : total);
}

Progress ComputeProgress(const JobState& state, bool knownFilesWorkerRunning) {
  Progress progress;
  progress.knownFilesPass = knownFilesWorkerRunning;
  // The walk's own counts are filled in during either pass, so they stay available beside done and
  // total.
  progress.totalFiles = state.totalFiles;
  progress.walkedFiles = state.walkedFiles;
  if (knownFilesWorkerRunning) {
    progress.total = state.knownTotal;
    progress.done = state.knownDone;
  } else {
    progress.total = progress.totalFiles;
    progress.done = progress.walkedFiles;
  }
  progress.currentPath = state.CurrentPath();
  return progress;
}

}  // namespace pexa::scanner
