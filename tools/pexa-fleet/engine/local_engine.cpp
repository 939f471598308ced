/*
 * Runs a fleet's scans as child processes of this one, from a single thread that polls them. Tasks
 * go from a waiting queue into a list of running ones, and leave it once their end is recorded and
 * their report judged. Each round handles a stop, fills free places, looks at every running task
 * and passes on the progress if it changed.
 */
#include "tools/pexa-fleet/engine/local_engine.h"

#include <chrono>
#include <deque>
#include <thread>

#include "platform/file_io.h"
#include "tools/pexa-fleet/engine/task_outcome.h"

namespace pexa::fleet {
namespace {

// The pause between rounds, and so about the longest that a stop or a finished scan goes
// unnoticed.
constexpr auto kLook = std::chrono::milliseconds(100);
// How long a scan asked to stop may take to write its report's end before it is ended outright (one
// stuck in a read that never returns would hold the fleet forever).
constexpr auto kStopGrace = std::chrono::seconds(10);

struct Running {
  std::size_t index;
  platform::WatchedProcess process;
  ThreatCounter counter;
};

}  // namespace

// hardware_concurrency may return 0 when it cannot tell, which gives 1 here; 8 cores give 4 and 3
// give 1.
std::size_t DefaultParallel() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 2 ? cores / 2 : 1;
}

// The indices in `toRun` are used directly as positions in plan.tasks, so they must be below its
// size and match each task's own index. With an empty `toRun` the loop is never entered and no
// progress is passed on.
common::Status RunLocally(const FleetPlan& plan, const std::vector<std::size_t>& toRun, std::size_t parallel,
                          const FleetWatch& watch) {
  FleetProgress progress{.images = plan.tasks.size()};
  // The tasks a resumed fleet keeps count as done, with what they found.
  {
    std::vector<bool> pending(plan.tasks.size(), false);
    for (const std::size_t index : toRun) {
      pending[index] = true;
    }
    for (const FleetTask& task : plan.tasks) {
      if (!pending[task.index]) {
        const TaskFiles files = FilesOf(plan.workDir, task.index);
        const TaskOutcome outcome = JudgeTask(files, ReadTaskReport(files.report));
        ++progress.done;
        progress.failed += outcome.state == TaskState::Failed ? 1 : 0;
        progress.threats += outcome.threats;
      }
    }
  }
  std::deque<std::size_t> waiting(toRun.begin(), toRun.end());
  std::vector<Running> running;
  // Kept apart from the count of running tasks, which is summed anew each round; a task moves from
  // one to the other when it ends and is never counted twice.
  std::int64_t threatsOfEnded = progress.threats;
  FleetProgress shown;
  bool stopping = false;
  bool killed = false;
  std::chrono::steady_clock::time_point stoppedAt;
  while (!waiting.empty() || !running.empty()) {
    if (!stopping && watch.stop()) {
      stopping = true;
      stoppedAt = std::chrono::steady_clock::now();
      // Emptied so that the loop ends as soon as the running scans do.
      waiting.clear();
      for (Running& task : running) {
        task.process.Terminate();
      }
    }
    // `killed` makes this happen once; the loop then still waits until each process is seen to
    // have ended.
    if (stopping && !killed && std::chrono::steady_clock::now() - stoppedAt > kStopGrace) {
      killed = true;
      for (Running& task : running) {
        task.process.Kill();
      }
    }
    // A width of 0 counts as 1, as otherwise nothing would ever start and the loop would not end.
    while (!stopping && !waiting.empty() && running.size() < std::max<std::size_t>(parallel, 1)) {
      const std::size_t index = waiting.front();
      waiting.pop_front();
      const TaskFiles files = FilesOf(plan.workDir, index);
      const std::vector<std::string> command = TaskCommand(plan.request, plan.tasks[index], files);
      std::string failure;
      auto process = StartTask(command, files, failure);
      if (!process) {
        // Said where the task's own words would be, and judged like any other failed task.
        (void)platform::ReplaceFile(files.standardError,
                                    "pexa-fleet: cannot start the scan: " + failure + "\n");
        (void)RecordEnd(files.exit, {127, 0});
        // A task that could not start takes no place in the pool, so the loop goes straight on to
        // the next one.
        ++progress.done;
        ++progress.failed;
        continue;
      }
      running.push_back({index, std::move(*process), {}});
    }
    std::int64_t threatsOfRunning = 0;
    for (auto task = running.begin(); task != running.end();) {
      const TaskFiles files = FilesOf(plan.workDir, task->index);
      const auto end = task->process.Ended();
      if (!end) {
        task->counter.Update(files.report);
        threatsOfRunning += task->counter.Threats();
        ++task;
        continue;
      }
      // Recorded before judging, because JudgeTask is given the task's files and the exit file is
      // one of them.
      if (auto recorded = RecordEnd(files.exit, *end); !recorded) {
        return recorded;
      }
      const TaskOutcome outcome = JudgeTask(files, ReadTaskReport(files.report));
      ++progress.done;
      progress.failed += outcome.state == TaskState::Failed ? 1 : 0;
      // The count from the finished report replaces the running counter's, which goes away with
      // the erased entry.
      threatsOfEnded += outcome.threats;
      // erase returns the next entry, so only the branch for a task still running steps forward.
      task = running.erase(task);
    }
    progress.running = running.size();
    progress.threats = threatsOfEnded + threatsOfRunning;
    if (progress != shown) {
      watch.progress(progress);
      shown = progress;
    }
    if (!running.empty()) {
      std::this_thread::sleep_for(kLook);
    }
  }
  // A stop is reported even if every running scan still finished by itself, since waiting tasks
  // may have been dropped.
  if (stopping) {
    return common::StoppedError();
  }
  return {};
}

}  // namespace pexa::fleet
