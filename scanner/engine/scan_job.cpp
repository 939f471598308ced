#include "scanner/engine/scan_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#include "common/file_digest.h"
#include "common/file_error.h"
#include "common/target_lists.h"
#include "common/text_file.h"
#include "platform/file_streams.h"
#include "platform/process.h"
#include "scanner/engine/folder_walk.h"
#include "scanner/engine/ordered_work.h"

namespace pexa::scanner {

// A thread that runs one worker body. It is created held and released by Start; its run ends by
// itself, and the job joins it before the object goes.
class ScanJob::WorkerThread {
 public:
  WorkerThread(ScanJob& job, std::uint64_t generation) : job_(job), generation_(generation) {}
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

  void Log(std::string line) { job_.PostLog(std::move(line), generation_); }

  // The end of the work: Finished, or Stopped when the owner stopped it.
  void EndScan() { job_.End(common::Status{}, generation_); }

  // The targets of path.ls: each line a folder in Windows form, with the native folder behind it when
  // it lies on a mapped drive.
  void ForEachTarget(
      const std::function<void(const std::string&, const std::filesystem::path&)>& walk) const {
    for (const std::string& target : job_.targets_) {
      if (auto native = job_.context_.drives.ToNative(target)) {
        walk(target, *native);
      }
    }
  }

  ScanJob& job_;
  std::uint64_t generation_;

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
    FolderPass pass(
        [this] { return job_.Step(); },
        [this](const std::string&, const platform::FileAt&) { ++job_.state_.totalFiles; });
    ForEachTarget(
        [&pass](const std::string& dir, const std::filesystem::path& native) { pass.Walk(dir, native); });
  }
};

// The file-scan worker (TMyScanTe): examines every walked file and decides on the known-files pass.
class ScanJob::FileScanWorker final : public ScanJob::WorkerThread {
 public:
  using WorkerThread::WorkerThread;

 private:
  void Run() override {
    Log("File Scanner...");
    platform::LowerCurrentThreadPriority();
    if (job_.targetsError_) {
      // Nothing to walk: the scan ends at once, failed, so that its owner does not wait for more.
      job_.End(*job_.targetsError_, generation_);
      return;
    }
    ScanTargets();
    Log("100% done--File Scanner.");
    if (job_.KnownPassWanted()) {
      job_.StartKnownFilesWorker(generation_);
      return;
    }
    EndScan();
  }

  // A copy of the descriptor of a folder the walk is in, shared by its batches of files in hand until a
  // worker has read them. The copies alive are counted, since a run of folders of a file or two each would
  // otherwise hold a descriptor for nearly every file in hand.
  class FolderCopy {
   public:
    FolderCopy(int folderFd, std::atomic<std::size_t>& alive)
        : fd_(platform::UniqueFd::Duplicate(folderFd)), alive_(alive) {
      ++alive_;
    }
    FolderCopy(const FolderCopy&) = delete;
    FolderCopy& operator=(const FolderCopy&) = delete;
    ~FolderCopy() { --alive_; }
    [[nodiscard]] const platform::UniqueFd& Fd() const { return fd_; }

   private:
    platform::UniqueFd fd_;
    std::atomic<std::size_t>& alive_;
  };

  // The most threads that read and digest files, whatever the cores: from a cold cache each thread
  // waits on one read at a time, and a disk serves sixteen reads in flight far faster than the three a
  // 2-core machine's cores + 1 would keep (about 1.5x the time of a small tree otherwise). The work
  // starts with a thread per core and adds them only as reads are found to wait (see OrderedWork).
  // Each thread holds a batch of files open at once, so the threads are as many as half the open files
  // the process may have allows (the folder copies take a quarter, the walk and the rest of the program
  // the last).
  static unsigned MostFileThreads() {
    constexpr unsigned kAtLeast = 16;
    const std::size_t wanted = std::max(kAtLeast, std::thread::hardware_concurrency() + 1);
    const std::size_t allowed = platform::OpenFileLimit().value_or(1024) / 2 / kBatchFiles;
    return static_cast<unsigned>(std::clamp<std::size_t>(allowed, 1, wanted));
  }

  // Folder copies alive at most: a quarter of the open files the process may have (the usual limit is
  // 1,024), which leaves enough for the walk's own and the files being read.
  static std::size_t MostFolderCopies() {
    return std::clamp<std::size_t>(platform::OpenFileLimit().value_or(1024) / 4, 1, 256);
  }

  // Files of one folder handed to a worker together, in walk order: one hand-over for several files, and
  // their executables read side by side, digested in lanes (see common::DigestsOfRest).
  struct WalkedFile {
    std::string path;
    std::filesystem::path name;
    bool listedRegular = false;
    bool streams = false;  // whether its drive shows NTFS streams, which are examined with the file
  };
  struct Batch {
    std::shared_ptr<const FolderCopy> folder;
    std::vector<WalkedFile> files;
  };
  // Enough files that the executables among them keep the lanes busy, few enough that a folder's files
  // still spread over the workers.
  static constexpr std::size_t kBatchFiles = 24;

  void ScanTargets() {
    // The walk only lists folders: each file is opened, read and digested on one of a few threads, while
    // what it is found to be is still decided here, one file after the other in walk order.
    OrderedWork work(MostFileThreads());
    std::atomic<std::size_t> folderCopies{0};
    const std::size_t mostFolderCopies = MostFolderCopies();
    Batch batch;  // of the folder the walk is in, once it has a file
    bool streamsHere = false;  // whether the target being walked lies on a drive that shows its streams
    const auto handOn = [this, &work, &batch] {
      if (!batch.files.empty()) {
        work.Add([this, folder = batch.folder, files = std::move(batch.files)] {
          return ScanFiles(folder->Fd().Get(), files);
        });
        work.Send();
        batch.files.clear();  // moved from: emptied for the folder's next files
      }
    };
    const StepGate step = [this, &work] {
      if (!job_.PauseWanted()) {
        return job_.Step();
      }
      // A paused scan shows every file walked so far, as if each were finished before the next. The
      // files no worker has begun are not walked yet: they wait for the scan to go on, so the pause
      // waits only for the few begun.
      std::vector<OrderedWork::Task> waiting = work.Withdraw();
      work.Finish();
      if (!job_.Step()) {
        return false;  // stopped while paused: they are never read
      }
      for (OrderedWork::Task& task : waiting) {
        work.Add(std::move(task));
      }
      return true;
    };
    FolderPass pass(
        step,
        [this, &work, &batch, &handOn, &folderCopies, mostFolderCopies, &streamsHere](
            const std::string& path, const platform::FileAt& file) {
          if (!batch.folder) {
            // A worker lets its files' folder copy go once it has read them: a few files more free one.
            while (folderCopies >= mostFolderCopies && work.FinishSome()) {
            }
            batch.folder = std::make_shared<const FolderCopy>(file.folderFd, folderCopies);
          }
          if (batch.folder->Fd().Valid()) {
            batch.files.push_back({path, file.name, file.listedRegular, streamsHere});
          } else {
            // No descriptor to spare for the folder: the file is read here, while the walk still holds it.
            work.Add([examine = ScanFiles(file.folderFd, {{path, file.name, file.listedRegular,
                                                           streamsHere}})] { return examine; });
          }
          job_.state_.SetCurrentPath(path);
          const ScanSpeed speed = job_.state_.speed.load();
          // A paced walk hands each file on at once: it sleeps after each anyway, so a wake-up costs
          // nothing, and its results come one by one, as slowly as it walks.
          if (batch.files.size() >= kBatchFiles || speed != ScanSpeed::HighSpeed) {
            handOn();
          }
          Pace(speed, work);
        },
        [this](const std::string& path, int error) {
          job_.state_.AddUnreadableFolder(path, ReadErrorReason(error));
        },
        [&batch, &handOn] {
          handOn();
          batch.folder.reset();
        });
    ForEachTarget([&pass, &streamsHere](const std::string& dir, const std::filesystem::path& native) {
      streamsHere = platform::ShowsStreamsAsAttributes(native);
      pass.Walk(dir, native);
    });
    handOn();
    // The files still in hand are waited for a few at a time, with a step between, so that a pause or a
    // stop asked now still holds or ends the pass.
    while (step() && work.FinishSome()) {
    }
    if (!job_.state_.scanRunning) {
      // Stopped: the files no worker has begun are left unread, and so are never walked. The stop waits
      // for the few begun, not for a window of files that may be large.
      work.Withdraw();
    }
    work.Finish();
  }

  // After each walked file: a paced walk gives its work on at once, and sleeps.
  static void Pace(ScanSpeed speed, OrderedWork& work) {
    if (speed != ScanSpeed::HighSpeed) {
      work.Send();
    }
    switch (speed) {
      case ScanSpeed::Normal:
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      case ScanSpeed::Lower:
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      case ScanSpeed::HighSpeed:
        break;
    }
  }

  // What a worker found of one walked file (or one of its streams), for the walking thread to decide on.
  struct Outcome {
    std::string path;
    std::string unreadable;             // why its start could not be read, when it could not
    std::optional<std::string> digest;  // an executable's
    std::optional<platform::FileIdentity> identity;
    std::optional<std::uint64_t> size;  // an executable's, as its digest read it
    std::vector<Outcome> streams{};  // its named streams that are executables or cannot be read
  };

  // The streams of a file whose drive shows them (ntfs-3g): each is examined as a file of its own, by
  // the file's path, a colon and the stream's name, as Windows names it.
  static std::vector<Outcome> StreamsOf(const platform::FileAt& file, const std::string& path) {
    std::vector<Outcome> streams;
    for (const std::string& name : platform::StreamNames(file)) {
      Outcome stream{path + ":" + name, "", std::nullopt, std::nullopt, std::nullopt};
      std::string bytes;
      const int error = platform::ReadStream(file, name, bytes);
      if (error == ERANGE || error == E2BIG) {
        stream.unreadable = "a stream over 64 KiB (ntfs-3g passes no more of a stream)";
      } else if (error != 0) {
        stream.unreadable = ReadErrorReason(error);
      } else if (bytes.starts_with("MZ")) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        stream.digest = common::DigestOfRest({data, bytes.size()}, -1, bytes.size());
        stream.size = bytes.size();
      } else {
        continue;  // not an executable: nothing to examine
      }
      streams.push_back(std::move(stream));
    }
    return streams;
  }

  // On a worker: opens the files of one folder and digests those that are executables to examine,
  // together. What it returns is done on the walking thread, in walk order: each digest is examined, and
  // each file counts as walked only then, so the count never runs ahead of what the views show.
  std::function<void()> ScanFiles(int folderFd, const std::vector<WalkedFile>& files) {
    std::vector<Outcome> outcomes(files.size());
    std::vector<Detector::OpenedExecutable> executables;
    std::vector<std::size_t> executableAt;  // the outcome of each
    executables.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      platform::FileAt held(folderFd, files[i].name);
      held.listedRegular = files[i].listedRegular;
      outcomes[i].path = files[i].path;
      if (auto executable = job_.detector_.OpenWalkedFile(held, outcomes[i].unreadable)) {
        executables.push_back(std::move(*executable));
        executableAt.push_back(i);
      }
      if (files[i].streams) {
        outcomes[i].streams = StreamsOf(held, files[i].path);
      }
    }
    std::vector<common::BegunFile> begun;
    begun.reserve(executables.size());
    for (const Detector::OpenedExecutable& executable : executables) {
      begun.push_back({executable.Head(), executable.fd.Get(), executable.size});
    }
    std::vector<std::string> digests = common::DigestsOfRest(begun);
    for (std::size_t e = 0; e < executables.size(); ++e) {
      outcomes[executableAt[e]].digest = std::move(digests[e]);
      outcomes[executableAt[e]].identity = executables[e].identity;
      outcomes[executableAt[e]].size = executables[e].size;
    }
    return [this, outcomes = std::move(outcomes)]() mutable {
      const auto decide = [this](Outcome& outcome) {
        if (outcome.digest) {
          job_.detector_.ExamineDigest(outcome.path, std::move(*outcome.digest), outcome.identity,
                                       outcome.size);
        } else if (!outcome.unreadable.empty()) {
          job_.state_.AddUnreadableFile(outcome.path, std::move(outcome.unreadable));
        }
      };
      for (Outcome& outcome : outcomes) {
        decide(outcome);
        std::for_each(outcome.streams.begin(), outcome.streams.end(), decide);
        ++job_.state_.walkedFiles;
      }
    };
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
    Log("Known Files Scanner...");
    const StepGate step = [this] { return job_.Step(); };
    for (const database::OrderedList& list : databases.knownFileLists) {
      job_.detector_.ScanKnownFileList(list, step);
    }
    job_.detector_.ScanKnownFolders(step);
    Log("100% done--Known Files Scanner.");
    EndScan();
  }
};

ScanJob::ScanJob(ScanContext context, JobState& state, JobEventSink sink)
    : context_(std::move(context)),
      state_(state),
      sink_(std::move(sink)),
      detector_(context_.databases, context_.folders, context_.keys, context_.drives, state_) {}

ScanJob::~ScanJob() {
  stopRequested_.reset();
  {
    const std::lock_guard lock(gateMutex_);
    closing_ = true;
    state_.scanRunning = false;
  }
  gate_.notify_all();
  Join();
}

void ScanJob::StartScan(std::stop_token stop) {
  stopRequested_.reset();
  if (fileScan_) {
    // Workers of an earlier start may still run: end them before the state is shared anew.
    {
      const std::lock_guard lock(gateMutex_);
      closing_ = true;
      state_.scanRunning = false;
    }
    gate_.notify_all();
    Join();
  }
  ++generation_;
  {
    const std::lock_guard lock(gateMutex_);
    closing_ = false;
    paused_ = false;
    state_.scanRunning = true;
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
    counting_ = context_.countFiles ? std::make_unique<CountingWorker>(*this, generation_) : nullptr;
    fileScan_ = std::make_unique<FileScanWorker>(*this, generation_);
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
  {
    const std::lock_guard lock(gateMutex_);
    state_.scanRunning = false;
    // The workers post the Stopped end once they have wound down; until then the work is stopped all
    // the same, so the owner sees it at once.
    if (!IsEnd(phase_) && phase_ != JobPhase::Idle) {
      phase_ = JobPhase::Stopped;
    }
  }
  gate_.notify_all();
}

bool ScanJob::Step() {
  std::unique_lock lock(gateMutex_);
  gate_.wait(lock, [this] { return !paused_ || !state_.scanRunning || closing_; });
  return state_.scanRunning;
}

bool ScanJob::PauseWanted() {
  const std::lock_guard lock(gateMutex_);
  return paused_;
}

void ScanJob::End(const common::Status& outcome, std::uint64_t job) {
  JobPhase end = JobPhase::Finished;
  std::optional<common::Error> error;
  if (!outcome.Ok()) {
    end = JobPhase::Failed;
    error = outcome.Failure();
  } else if (!state_.scanRunning) {
    end = JobPhase::Stopped;
    error = common::StoppedError();
  }
  phase_ = end;
  PostPhase(end, job, std::move(error));
}

void ScanJob::PostLog(std::string line, std::uint64_t job) {
  JobEvent event;
  event.line = std::move(line);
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

void ScanJob::StartKnownFilesWorker(std::uint64_t job) {
  {
    const std::lock_guard lock(gateMutex_);
    if (closing_) {
      return;  // the job is being ended: nothing more to start
    }
  }
  const std::lock_guard lock(workersMutex_);
  knownFiles_ = std::make_unique<KnownFilesWorker>(*this, job);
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
