#include "scanner/engine/native_file_pass.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include "common/file_digest.h"
#include "platform/file_streams.h"
#include "platform/process.h"
#include "scanner/engine/detection.h"
#include "scanner/engine/ordered_work.h"
#include "scanner/engine/scan_pace.h"

namespace pexa::scanner {

common::Result<std::optional<OpenedExecutable>> OpenWalkedFile(const platform::FileAt& native) {
  const auto nothingToDigest = [] { return std::optional<OpenedExecutable>(); };
  OpenedExecutable file;
  int error = 0;
  file.fd = platform::OpenListedFile(native, &error);
  if (!file.fd.Valid()) {
    // A file too large to be examined is not read, so it is never unreadable either.
    if (platform::SizeOf(native).value_or(0) < kExamineSizeLimit) {
      return common::Error{common::ErrorKind::Unreadable, UnreadableReason(error, native)};
    }
    return nothingToDigest();
  }
  // The header is read before anything is asked about the file: most files are no executable, and
  // for those the answer would not matter. Only the header must be in: the digest reads on from
  // wherever this read stopped.
  const long got = platform::ReadAtLeast(file.fd.Get(), file.headBytes.data(), file.headBytes.size(), 2);
  const bool executable = got >= 2 && file.headBytes[0] == 'M' && file.headBytes[1] == 'Z';
  if (got >= 0 && !executable) {
    return nothingToDigest();
  }
  // What was opened: no regular file (an entry swapped since the listing) is refused as if it had not
  // opened; a file too large to be examined is passed over, even when it could not be read.
  int described = 0;
  const std::optional<platform::OpenedFile> opened = platform::DescribeOpened(file.fd.Get(), &described);
  if (opened && opened->size >= kExamineSizeLimit) {
    return nothingToDigest();
  }
  if (!opened || got < 0) {
    return common::Error{common::ErrorKind::Unreadable,
                         UnreadableReason(opened ? static_cast<int>(-got) : described, native)};
  }
  file.headSize = static_cast<std::size_t>(got);
  file.size = opened->size;
  // The identity of the entry itself: for a file listed as regular, the file opened; a link is asked.
  file.identity = native.listedRegular ? std::optional(platform::FileIdentity{opened->device, opened->inode})
                                       : platform::IdentityOf(native);
  return std::optional(std::move(file));
}

namespace {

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
constexpr std::size_t kBatchFiles = 24;

// The most threads that read and digest files, whatever the cores: from a cold cache each thread
// waits on one read at a time, and a disk serves sixteen reads in flight far faster than the three a
// 2-core machine's cores + 1 would keep (about 1.5x the time of a small tree otherwise). The work
// starts with a thread per core and adds them only as reads are found to wait (see OrderedWork).
// Each thread holds a batch of files open at once, so the threads are as many as half the open files
// the process may have allows (the folder copies take a quarter, the walk and the rest of the program
// the last).
unsigned MostFileThreads() {
  constexpr unsigned kAtLeast = 16;
  const std::size_t wanted = std::max(kAtLeast, std::thread::hardware_concurrency() + 1);
  const std::size_t allowed = platform::OpenFileLimit().value_or(1024) / 2 / kBatchFiles;
  return static_cast<unsigned>(std::clamp<std::size_t>(allowed, 1, wanted));
}

// Folder copies alive at most: a quarter of the open files the process may have (the usual limit is
// 1,024), which leaves enough for the walk's own and the files being read.
std::size_t MostFolderCopies() {
  return std::clamp<std::size_t>(platform::OpenFileLimit().value_or(1024) / 4, 1, 256);
}

// The streams of a file whose drive shows them (ntfs-3g): each is examined as a file of its own, by
// the file's path, a colon and the stream's name, as Windows names it.
std::vector<FileOutcome> StreamsOf(const platform::FileAt& file, const std::string& path) {
  std::vector<FileOutcome> streams;
  for (const std::string& name : platform::StreamNames(file)) {
    std::string streamPath = path;
    streamPath += ':';
    streamPath += name;
    FileOutcome stream{std::move(streamPath), "", std::nullopt, std::nullopt, std::nullopt};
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
// together. What it returns is done on the walking thread, in walk order.
std::function<void()> ExamineBatch(int folderFd, const std::vector<WalkedFile>& files,
                                   const FilePassHooks& hooks) {
  std::vector<FileOutcome> outcomes(files.size());
  std::vector<OpenedExecutable> executables;
  std::vector<std::size_t> executableAt;  // the outcome of each
  executables.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    platform::FileAt held(folderFd, files[i].name);
    held.listedRegular = files[i].listedRegular;
    outcomes[i].path = files[i].path;
    if (auto opened = OpenWalkedFile(held); !opened) {
      outcomes[i].unreadable = opened.Failure().text;
    } else if (std::optional<OpenedExecutable>& executable = *opened) {
      executables.push_back(std::move(*executable));
      executableAt.push_back(i);
    }
    if (files[i].streams) {
      outcomes[i].streams = StreamsOf(held, files[i].path);
    }
  }
  std::vector<common::BegunFile> begun;
  begun.reserve(executables.size());
  for (const OpenedExecutable& executable : executables) {
    begun.push_back({executable.Head(), executable.fd.Get(), executable.size});
  }
  std::vector<std::string> digests = common::DigestsOfRest(begun);
  for (std::size_t e = 0; e < executables.size(); ++e) {
    outcomes[executableAt[e]].digest = std::move(digests[e]);
    outcomes[executableAt[e]].identity = executables[e].identity;
    outcomes[executableAt[e]].size = executables[e].size;
  }
  return [&hooks, outcomes = std::move(outcomes)]() mutable {
    for (FileOutcome& outcome : outcomes) {
      hooks.decide(outcome);
    }
  };
}

// After each walked file: a paced walk gives its work on at once, and sleeps.
void Pace(ScanSpeed speed, OrderedWork& work) {
  if (speed != ScanSpeed::HighSpeed) {
    work.Send();
  }
  PaceAfterFile(speed);
}

}  // namespace

void ExamineNativeFiles(const platform::DriveMap& drives, const std::vector<std::string>& targets,
                        const FilePassHooks& hooks) {
  // The walk only lists folders: each file is opened, read and digested on one of a few threads, while
  // what it is found to be is still decided here, one file after the other in walk order.
  JobState& state = hooks.state;
  OrderedWork work(MostFileThreads());
  std::atomic<std::size_t> folderCopies{0};
  const std::size_t mostFolderCopies = MostFolderCopies();
  Batch batch;               // of the folder the walk is in, once it has a file
  bool streamsHere = false;  // whether the target being walked lies on a drive that shows its streams
  const auto handOn = [&hooks, &work, &batch] {
    if (!batch.files.empty()) {
      work.Add([&hooks, folder = batch.folder, files = std::move(batch.files)] {
        return ExamineBatch(folder->Fd().Get(), files, hooks);
      });
      work.Send();
      batch.files.clear();  // moved from: emptied for the folder's next files
    }
  };
  const StepGate step = [&hooks, &work] {
    if (!hooks.pauseWanted()) {
      return hooks.step();
    }
    // A paused scan shows every file walked so far, as if each were finished before the next. The
    // files no worker has begun are not walked yet: they wait for the scan to go on, so the pause
    // waits only for the few begun.
    std::vector<OrderedWork::Task> waiting = work.Withdraw();
    work.Finish();
    if (!hooks.step()) {
      return false;  // stopped while paused: they are never read
    }
    for (OrderedWork::Task& task : waiting) {
      work.Add(std::move(task));
    }
    return true;
  };
  FolderPass pass(
      step,
      [&](const std::string& path, const platform::FileAt& file) {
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
          work.Add(
              [examine = ExamineBatch(file.folderFd, {{path, file.name, file.listedRegular, streamsHere}},
                                      hooks)] { return examine; });
        }
        state.SetCurrentPath(path);
        const ScanSpeed speed = state.speed.load();
        // A paced walk hands each file on at once: it sleeps after each anyway, so a wake-up costs
        // nothing, and its results come one by one, as slowly as it walks.
        if (batch.files.size() >= kBatchFiles || speed != ScanSpeed::HighSpeed) {
          handOn();
        }
        Pace(speed, work);
      },
      [&state](const std::string& path, int error) {
        state.AddUnreadableFolder(path, ReadErrorReason(error));
      },
      [&batch, &handOn] {
        handOn();
        batch.folder.reset();
      });
  for (const std::string& target : targets) {
    if (auto native = drives.ToNative(target)) {
      streamsHere = platform::ShowsStreamsAsAttributes(*native);
      pass.Walk(target, *native);
    }
  }
  handOn();
  // The files still in hand are waited for a few at a time, with a step between, so that a pause or a
  // stop asked now still holds or ends the pass.
  while (step() && work.FinishSome()) {
  }
  if (hooks.stop.stop_requested()) {
    // Stopped: the files no worker has begun are left unread, and so are never walked. The stop waits
    // for the few begun, not for a window of files that may be large.
    work.Withdraw();
  }
  work.Finish();
}

}  // namespace pexa::scanner
