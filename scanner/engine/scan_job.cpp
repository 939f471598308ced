#include "scanner/engine/scan_job.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "common/file_error.h"
#include "common/target_lists.h"
#include "common/text_file.h"
#include "platform/process.h"
#include "scanner/engine/native_volumes.h"

namespace pexa::scanner {

// A thread that runs one worker body. It is created held and released by Start; its run ends by
// itself, and the job joins it before the object goes.
class ScanJob::WorkerThread {
 public:
  WorkerThread(ScanJob& job, std::uint64_t generation, std::stop_token stop)
      : job_(job), generation_(generation), stop_(std::move(stop)) {}
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  virtual ~WorkerThread() = default;  // the job has joined the thread by now

  void Start() {
    running_ = true;
    thread_ = std::thread([this] {
      Run();
      running_ = false;
    });
  }
  [[nodiscard]] bool Running() const { return running_; }
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 protected:
  virtual void Run() = 0;

  void Begun(ScanPass pass) { job_.PostPass(JobEvent::Kind::PassBegun, pass, generation_); }
  void Ended(ScanPass pass) { job_.PostPass(JobEvent::Kind::PassEnded, pass, generation_); }

  // Between two steps: waits while the job is paused; false once its start is stopped.
  [[nodiscard]] bool Step() const { return job_.Step(stop_); }

  // The end of the work: Finished, or Stopped when the owner stopped it.
  void EndScan() { job_.End(common::Status{}, generation_, stop_); }

  ScanJob& job_;
  std::uint64_t generation_;
  std::stop_token stop_;  // the start's

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The counting worker (TMyZongShu): counts every file under the targets, whatever its size or kind.
class ScanJob::CountingWorker final : public ScanJob::WorkerThread {
 public:
  using WorkerThread::WorkerThread;

 private:
  void Run() override {
    platform::LowerCurrentThreadPriority();
    CountTargets();
  }

  void CountTargets() {
    job_.volumes_->WalkFiles(
        job_.targets_, [this] { return Step(); },
        [this](const std::string&, const VolumeFile&) { ++job_.state_.totalFiles; });
  }
};

// The file-scan worker (TMyScanTe): examines every walked file and decides on the known-files pass.
class ScanJob::FileScanWorker final : public ScanJob::WorkerThread {
 public:
  using WorkerThread::WorkerThread;

 private:
  void Run() override {
    Begun(ScanPass::FileScan);
    platform::LowerCurrentThreadPriority();
    if (job_.targetsError_) {
      // Nothing to walk: the scan ends at once, failed, so that its owner does not wait for more.
      job_.End(*job_.targetsError_, generation_, stop_);
      return;
    }
    ScanTargets();
    Ended(ScanPass::FileScan);
    if (job_.KnownPassWanted()) {
      job_.StartKnownFilesWorker(generation_, stop_);
      return;
    }
    EndScan();
  }

  // The files are read wherever their volume reads them best; what each is found to be is decided here,
  // and each file counts as walked only then, so the count never runs ahead of what the views show.
  void ScanTargets() {
    const FilePassHooks hooks{.step = [this] { return Step(); },
                              .pauseWanted = [this] { return job_.PauseWanted(); },
                              .decide =
                                  [this](FileOutcome& outcome) {
                                    Decide(outcome);
                                    std::for_each(outcome.streams.begin(), outcome.streams.end(),
                                                  [this](FileOutcome& stream) { Decide(stream); });
                                    ++job_.state_.walkedFiles;
                                  },
                              .state = job_.state_,
                              .stop = stop_};
    job_.volumes_->ExamineFiles(job_.targets_, hooks);
  }

  void Decide(FileOutcome& outcome) {
    if (outcome.digest) {
      job_.detector_.ExamineDigest(outcome.path, std::move(*outcome.digest), outcome.identity, outcome.size);
    } else if (!outcome.unreadable.empty()) {
      job_.state_.AddUnreadableFile(outcome.path, std::move(outcome.unreadable));
    }
  }
};

// The known-files worker (TMyScanFileNameThread): every known-file list, then every known folder.
class ScanJob::KnownFilesWorker final : public ScanJob::WorkerThread {
 public:
  using WorkerThread::WorkerThread;

 private:
  void Run() override {
    const database::DatabaseSet& databases = job_.context_.databases;
    job_.state_.knownTotal = databases.KnownTotal();
    Begun(ScanPass::KnownFiles);
    const StepGate step = [this] { return Step(); };
    for (const database::OrderedList& list : databases.knownFileLists) {
      job_.detector_.ScanKnownFileList(list, step);
    }
    job_.detector_.ScanKnownFolders(step);
    Ended(ScanPass::KnownFiles);
    EndScan();
  }
};

ScanJob::ScanJob(ScanContext context, JobState& state, JobEventSink sink)
    : context_(std::move(context)),
      state_(state),
      sink_(std::move(sink)),
      volumes_(context_.volumes ? context_.volumes : std::make_shared<NativeVolumes>(context_.drives)),
      detector_(context_.databases, context_.folders, context_.keys, volumes_, state_) {}

ScanJob::~ScanJob() {
  stopRequested_.reset();
  EndWorkers();
}

void ScanJob::EndWorkers() {
  {
    const std::lock_guard lock(gateMutex_);
    closing_ = true;
    stop_.request_stop();  // wakes the held workers too
  }
  Join();
}

void ScanJob::StartScan(std::stop_token stop) {
  stopRequested_.reset();
  if (fileScan_) {
    // Workers of an earlier start may still run: end them before the state is shared anew.
    EndWorkers();
  }
  ++generation_;
  {
    const std::lock_guard lock(gateMutex_);
    closing_ = false;
    paused_ = false;
    stop_ = std::stop_source();  // no worker runs: each start is stopped on its own
    phase_ = JobPhase::Started;
  }
  state_.ResetJobState();
  PostPhase(JobPhase::Started, generation_);
  targetsError_.reset();
  if (auto targets = ReadTargets()) {
    targets_ = std::move(*targets);
  } else {
    targets_.clear();
    targetsError_ = targets.Failure();  // the file-scan worker ends the scan with it
  }
  {
    const std::lock_guard lock(workersMutex_);
    knownFiles_.reset();
    counting_ = context_.countFiles ? std::make_unique<CountingWorker>(*this, generation_, stop_.get_token())
                                    : nullptr;
    fileScan_ = std::make_unique<FileScanWorker>(*this, generation_, stop_.get_token());
  }
  fileScan_->Start();
  if (counting_) {
    counting_->Start();
  }
  // Bound once the start is set up: a stop requested already stops it here and now.
  stopRequested_.emplace(std::move(stop), std::function<void()>([this] { StopScan(); }));
}

// The phase changes under the gate's lock, and are posted under it: a pause asked as the workers end
// is either before their end or not at all, in the phase and in the events alike.
void ScanJob::PauseScan() {
  const std::lock_guard lock(gateMutex_);
  if (phase_ != JobPhase::Started && phase_ != JobPhase::Resumed) {
    return;
  }
  paused_ = true;
  phase_ = JobPhase::Paused;
  PostPhase(JobPhase::Paused, generation_);
}

void ScanJob::ResumeScan() {
  {
    const std::lock_guard lock(gateMutex_);
    if (phase_ != JobPhase::Paused) {
      return;
    }
    paused_ = false;
    phase_ = JobPhase::Resumed;
    PostPhase(JobPhase::Resumed, generation_);
  }
  gate_.notify_all();
}

void ScanJob::StopScan() {
  const std::lock_guard lock(gateMutex_);
  stop_.request_stop();  // wakes the held workers
  // The workers post the Stopped end once they have wound down; until then the work is stopped all
  // the same, so the owner sees it at once.
  if (!IsEnd(phase_) && phase_ != JobPhase::Idle) {
    phase_ = JobPhase::Stopped;
  }
}

bool ScanJob::Step(const std::stop_token& stop) {
  std::unique_lock lock(gateMutex_);
  // The wait ends on a resume or on a stop, whichever comes first.
  gate_.wait(lock, stop, [this] { return !paused_; });
  return !stop.stop_requested();
}

bool ScanJob::PauseWanted() {
  const std::lock_guard lock(gateMutex_);
  return paused_;
}

void ScanJob::End(const common::Status& outcome, std::uint64_t job, const std::stop_token& stop) {
  JobPhase end = JobPhase::Finished;
  std::optional<common::Error> error;
  if (!outcome.Ok()) {
    end = JobPhase::Failed;
    error = outcome.Failure();
  } else if (stop.stop_requested()) {
    end = JobPhase::Stopped;
    error = common::StoppedError();
  }
  phase_ = end;
  PostPhase(end, job, std::move(error));
}

void ScanJob::PostPass(JobEvent::Kind kind, ScanPass pass, std::uint64_t job) {
  JobEvent event;
  event.kind = kind;
  event.pass = pass;
  event.job = job;
  sink_(std::move(event));
}

void ScanJob::PostPhase(JobPhase phase, std::uint64_t job, std::optional<common::Error> error) {
  JobEvent event;
  event.kind = JobEvent::Kind::Phase;
  event.phase = phase;
  event.error = std::move(error);
  event.job = job;
  sink_(std::move(event));
}

common::Result<std::vector<std::string>> ScanJob::ReadTargets() const {
  if (context_.targets) {
    return *context_.targets;
  }
  try {
    return common::ReadTextLines(context_.programDir / common::kTargetListFile);
  } catch (const common::FileOpenError& error) {
    return common::Error{common::ErrorKind::Unreadable, error.what()};
  }
}

bool ScanJob::KnownPassWanted() const {
  return common::FirstTargetIsSystem(targets_, context_.folders);
}

void ScanJob::StartKnownFilesWorker(std::uint64_t job, std::stop_token stop) {
  {
    const std::lock_guard lock(gateMutex_);
    if (closing_) {
      return;  // the job is being ended: nothing more to start
    }
  }
  const std::lock_guard lock(workersMutex_);
  knownFiles_ = std::make_unique<KnownFilesWorker>(*this, job, std::move(stop));
  knownFiles_->Start();
}

bool ScanJob::WorkerRunning(Worker worker) const {
  const std::lock_guard lock(workersMutex_);
  const WorkerThread* thread = worker == Worker::Counting   ? counting_.get()
                               : worker == Worker::FileScan ? fileScan_.get()
                                                            : knownFiles_.get();
  return thread != nullptr && thread->Running();
}

bool ScanJob::Idle() const {
  return !WorkerRunning(Worker::FileScan) && !WorkerRunning(Worker::KnownFiles) &&
         !WorkerRunning(Worker::Counting);
}

void ScanJob::Join() {
  // The file-scan worker may start the known-files worker, so it is joined first; after that the
  // known-files worker cannot change any more.
  if (fileScan_) {
    fileScan_->Join();
  }
  if (counting_) {
    counting_->Join();
  }
  WorkerThread* known = nullptr;
  {
    const std::lock_guard lock(workersMutex_);
    known = knownFiles_.get();
  }
  if (known != nullptr) {
    known->Join();
  }
}

}  // namespace pexa::scanner
