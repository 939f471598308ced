#pragma once
// A scan job: the counting worker and the file-scan worker walk the targets (path.ls, read when the
// scan starts, or the owner's own list); when the first target is the system drive or a system folder, the
// known-files worker then checks the known-file lists and known folders. Workers never touch a window: what
// happens to the work (its phases and its log lines) is posted as events, which the owner takes on its own
// thread in the order they were posted, and shows as it sees fit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/path_tokens.h"
#include "common/result.h"
#include "common/vendor_config.h"
#include "platform/drive_map.h"
#include "common/database/database_set.h"
#include "scanner/engine/detection.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

// Where a scan job's work stands. The owner's calls start, pause, resume and stop it; the workers end it:
// Finished when the work ran to its end, Stopped when the owner stopped it, Failed when it could not be
// done at all. The phase is Stopped from the stop on, while the workers are still winding down.
enum class JobPhase { Idle, Started, Paused, Resumed, Stopped, Finished, Failed };

// Whether the phase is one of the ends a run of the workers comes to.
[[nodiscard]] constexpr bool IsEnd(JobPhase phase) {
  return phase == JobPhase::Stopped || phase == JobPhase::Finished || phase == JobPhase::Failed;
}

// What happened to the work, in the order it happened: a phase reached, or a line for the scan's log.
// Each phase comes once per start: Started, then any Paused and Resumed, then one of the ends, which the
// workers post when the last of them is done (a Stopped after a stop, once they have wound down).
struct JobEvent {
  enum class Kind { Phase, Log };
  Kind kind = Kind::Log;
  JobPhase phase = JobPhase::Idle;  // a Phase event's phase
  std::string line;                 // a Log event's line
  std::optional<common::Error> error;  // why an end is not Finished: the failure, or the stop
  std::uint64_t job = 0;            // which start of the job posted it

  bool operator==(const JobEvent&) const = default;
};

// Called on worker threads; hands the event over to the owner's thread.
using JobEventSink = std::function<void(JobEvent)>;

// Everything a scan reads; all of it outlives the job and stays unchanged while it runs.
struct ScanContext {
  const database::DatabaseSet& databases;
  const common::FolderTable& folders;
  common::CodecKeys keys;
  const platform::DriveMap& drives;
  std::filesystem::path programDir;
  // Whether a second walk counts the files for the progress total; an owner that shows no total spares
  // the disk that walk.
  bool countFiles = true;
  // The folders to walk (Windows form) when the owner names them itself; otherwise every start reads
  // path.ls. A list of its own keeps two scans of one installation from walking each other's targets.
  std::optional<std::vector<std::string>> targets{};
  // Where the files are reached: the drives of `drives` unless the owner gives volumes of its own (the
  // file systems of a disk image).
  std::shared_ptr<const Volumes> volumes{};
};

class ScanJob {
 public:
  ScanJob(ScanContext context, JobState& state, JobEventSink sink);
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;
  // Stops the workers and waits for every one to end.
  ~ScanJob();

  // The start of a scan, on the owner's thread: workers of an earlier start are stopped and joined
  // first; then the run flag is set, the state reset and the workers started. A stop requested through
  // `stop` (at any time, on any thread) stops this start as StopScan does; a later start is not bound
  // to it.
  void StartScan(std::stop_token stop = {});
  // Holds every worker at its next step / lets them go on. Only a running job pauses, and only a
  // paused one resumes.
  void PauseScan();
  void ResumeScan();
  // Clears the run flag and lets held workers go, so that each runs its normal ending.
  void StopScan();

  // Where the work stands; Idle before the first start.
  [[nodiscard]] JobPhase Phase() const { return phase_; }

  enum class Worker { Counting, FileScan, KnownFiles };
  [[nodiscard]] bool WorkerRunning(Worker worker) const;
  // Whether no worker of the job runs any more.
  [[nodiscard]] bool Idle() const;
  // Waits until every worker has ended.
  void Join();

  // False for events posted by the workers of an earlier start, which the owner then drops: a new start
  // has already set what they would set.
  [[nodiscard]] bool IsCurrent(const JobEvent& event) const { return event.job == generation_; }

  // The targets the current start walks, as it read them (empty when they could not be read); written
  // by StartScan on the owner's thread only.
  [[nodiscard]] const std::vector<std::string>& Targets() const { return targets_; }

 private:
  class WorkerThread;
  class CountingWorker;
  class FileScanWorker;
  class KnownFilesWorker;

  // Between two steps: waits while paused; false once the job is stopped.
  bool Step();
  // Whether the job is paused: the next step waits, unless the job is stopped meanwhile.
  bool PauseWanted();
  void PostLog(std::string line, std::uint64_t job);
  void PostPhase(JobPhase phase, std::uint64_t job, std::optional<common::Error> error = std::nullopt);
  // The end of a run of the workers: the end its outcome names, posted at once.
  void End(const common::Status& outcome, std::uint64_t job);
  bool KnownPassWanted() const;
  // The start's target list: the owner's, or path.ls as it stands when the scan starts.
  [[nodiscard]] common::Result<std::vector<std::string>> ReadTargets() const;
  void StartKnownFilesWorker(std::uint64_t job);

  ScanContext context_;
  JobState& state_;
  JobEventSink sink_;
  std::shared_ptr<const Volumes> volumes_;
  Detector detector_;
  std::uint64_t generation_ = 0;  // written on the owner's thread only
  // Read by StartScan before any worker starts, unchanged while they run: every pass of one start
  // walks the same list, and the known-files pass is decided from it.
  std::vector<std::string> targets_;
  std::optional<common::Error> targetsError_;
  std::atomic<JobPhase> phase_{JobPhase::Idle};

  mutable std::mutex gateMutex_;
  std::condition_variable gate_;
  bool paused_ = false;
  bool closing_ = false;

  mutable std::mutex
      workersMutex_;  // guards the worker objects (the known-files worker is started by a worker)
  std::unique_ptr<WorkerThread> counting_;
  std::unique_ptr<WorkerThread> fileScan_;
  std::unique_ptr<WorkerThread> knownFiles_;
  // The current start's bond to its owner's stop token; last, so that it goes first.
  std::optional<std::stop_callback<std::function<void()>>> stopRequested_;
};

}  // namespace pexa::scanner
