#pragma once
// Threat Net: one run looks for files the vendor does not know yet among the modules of the running
// processes on the Windows drive, the executables of the system's drivers folder tree and those lying
// directly in the temporary folder. Every file that is not known, not too large and not yet seen in the
// run is reported once. No Qt: the console's page and pexa-threatnet both run it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/path_tokens.h"
#include "common/result.h"
#include "console/engine/threat_net_lists.h"
#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "platform/file_io.h"
#include "platform/linked_folders.h"
#include "platform/process_modules.h"

namespace pexa::console {

// The digest work per file is bounded: larger files are never examined. A file of the temporary folder
// must be smaller still.
inline constexpr std::uint64_t kModuleSizeLimit = 3'000'000;
inline constexpr std::uint64_t kDriversSizeLimit = 3'000'000;
inline constexpr std::uint64_t kTempSizeLimit = 2'000'000;

// The product's programs in its program directory: never reported.
inline constexpr const char* kProductPrograms[] = {"PexaScanner", "PexaSubmit", "PexaVazaZaruzir",
                                                   "pexa-threatnet"};

// A file Wine put into the prefix itself: the builtin DLLs and drivers it copies there and the
// placeholders it writes for the others carry its mark ("Wine builtin DLL", "Wine placeholder DLL")
// right after the DOS header. `head` is the file's start. Such files are Wine's, not the vendor's
// concern, and Threat Net passes them over (a scan still looks their digests up).
bool IsWineOwnImage(std::span<const unsigned char> head);

// Where a run stands. A stopped run has finished the modules of the process it was in.
enum class ThreatNetPhase { Idle, Running, Stopped, Finished, Failed };

// Called on the thread that runs Run() (a worker, when a window waits for it).
struct ThreatNetHooks {
  std::function<void(const std::string& path)> examining;  // every path as it is looked at
  // A suspicious file, in Windows form; `deleted`: a module whose file was removed after its process
  // had loaded it (its content was read through the process). `examined` is the file whose content was
  // looked at: a submission sends that file or nothing, whatever stands at the path by then.
  std::function<void(const std::string& path, bool deleted, const platform::FileIdentity& examined)> found;
  // A file of the drivers tree or the temporary folder that could not be opened, and why.
  std::function<void(const std::string& path, const std::string& reason)> unreadable;
  // Every change of phase.
  std::function<void(ThreatNetPhase)> phase;
};

class ThreatNetRun {
 public:
  // Reads every list of the run; throws FileOpenError when one cannot be read (nothing is examined
  // then).
  ThreatNetRun(const ThreatNetSource& source, const platform::DriveMap& drives, ThreatNetHooks hooks);

  // The same, with a list that cannot be read (or a vendor.ini without the key) as an Unreadable error.
  static common::Result<std::unique_ptr<ThreatNetRun>> Open(const std::filesystem::path& programDir,
                                                            const platform::DriveMap& drives,
                                                            ThreatNetHooks hooks);

  // The three passes in order: the processes' modules, the drivers tree of the System folder, the files
  // of the temporary folder. The run goes on until `stop` is requested; it is looked at between modules
  // and files. Stopped when it was.
  common::Status Run(std::stop_token stop = {});

  [[nodiscard]] ThreatNetPhase Phase() const { return phase_; }
  // The files looked at so far: each module once, and each file of the folders.
  [[nodiscard]] std::int64_t FilesExamined() const { return filesExamined_; }

  // Every module of every process, process by process; the modules of the process under way are all
  // examined even when the run is stopped meanwhile.
  void ScanProcessModules();
  // A Windows-form folder and all its sub-folders, depth first.
  void ScanFolderTree(const std::string& folder);
  // The files lying directly in a Windows-form folder.
  void ScanFolderFiles(const std::string& folder);

  // A known path, or a known digest (`digest` computes the file's digest text when it is needed).
  [[nodiscard]] bool IsKnownFile(const std::string& path, const std::function<std::string()>& digest) const;
  // False when the path was examined already in this run; otherwise it is recorded.
  bool MarkSeen(const std::string& path);

 private:
  void ExamineModule(const platform::ProcessModule& module);
  void ExamineUnopenedModule(const std::string& path, const platform::ProcessModule& module) const;
  void ExamineFolderFile(const std::string& path, const platform::FileAt& file, std::uint64_t sizeLimit);
  // Reads the start of an opened file into head_, asking for `size` bytes (a small file is read whole);
  // the count, or -errno.
  long ReadHead(int fd, std::size_t size);
  // An opened file that passed the cheap tests, `got` what ReadHead gave: Wine's own files are passed
  // over, and one known neither by its path nor by its digest is found.
  void Judge(const std::string& path, bool deleted, int fd, const platform::OpenedFile& opened, long got);
  [[nodiscard]] bool OnWindowsDrive(const std::string& path) const;
  struct ModulePath {
    std::optional<std::string> windows;
    bool onWindowsDrive = false;
    bool throughLink = false;   // on the Windows drive only through a folder linked out of it
    std::optional<bool> image;  // starts with "MZ"; read when first asked
  };
  // What is known of a module's path, worked out once per run: every process maps the same libraries,
  // and the drive map resolves links on the way.
  ModulePath& WindowsForm(const std::filesystem::path& native);
  [[nodiscard]] bool Going() const { return !stop_.stop_requested(); }
  void Enter(ThreatNetPhase phase);
  void Show(const std::string& path) const;

  const platform::DriveMap& drives_;
  ThreatNetHooks hooks_;
  std::stop_token stop_;
  std::atomic<ThreatNetPhase> phase_{ThreatNetPhase::Idle};
  std::atomic<std::int64_t> filesExamined_{0};
  common::FolderTable folders_;
  platform::LinkedFolders links_;
  ThreatNetLists lists_;
  FoldedSet seen_;
  std::unordered_map<std::string, ModulePath> windowsForms_;
  std::vector<unsigned char> head_;
};

}  // namespace pexa::console
