/*
 * Takes a snapshot of the job's counters for display, with the bar and the percentage both
 * following whichever pass is running.
 */
#include "scanner/engine/progress.h"

namespace pexa::scanner {
namespace {

// A zero total divides by 100 instead, so 7 done of 0 gives "7%"; 2 of 3 gives "66%".
std::string Percent(std::int64_t done, std::int64_t total) {
  // 64 bits, so that a count above 21 million files cannot overflow the product.
  return std::to_string(done * 100 / (total == 0 ? 100 : total)) + "%";
}

}  // namespace

Progress ComputeProgress(const JobState& state, bool knownFilesWorkerRunning) {
  Progress progress;
  progress.knownFilesPass = knownFilesWorkerRunning;
  progress.totalFiles = state.totalFiles;
  progress.walkedFiles = state.walkedFiles;
  if (knownFilesWorkerRunning) {
    progress.maximum = state.knownTotal;
    progress.position = state.knownDone;
  } else {
    progress.maximum = progress.totalFiles;
    progress.position = progress.walkedFiles;
  }
  // Uses the copies just taken, so text and bar agree while workers keep counting.
  progress.percent = Percent(progress.position, progress.maximum);
  progress.currentPath = state.CurrentPath();
  return progress;
}

}  // namespace pexa::scanner
