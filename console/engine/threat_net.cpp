#include "console/engine/threat_net.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>

#include "common/file_digest.h"
#include "platform/directory.h"
#include "platform/process_modules.h"
#include "platform/shell_folders.h"
#include "platform/windows_path.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

// Windows-form paths of the product's programs, where the program directory lies on a mapped drive.
std::vector<std::string> ProgramPaths(const fs::path& programDir, const platform::DriveMap& drives) {
  std::vector<std::string> paths;
  for (const char* name : kProductPrograms) {
    if (auto windows = drives.ToWindows(programDir / name)) {
      paths.push_back(std::move(*windows));
    }
  }
  return paths;
}

// The size quotient in millions, as the limits are stated; 64 bits, so a file of 2 GiB or more is too
// large rather than negative.
bool BelowLimit(std::uint64_t size, std::uint64_t limit) {
  return size / 1'000'000 < limit / 1'000'000;
}

// Wine links some of the profile's folders to the Linux home: of the folder table, and of the folders
// lying directly in the profile (in name order), those that lead out of their drive.
platform::LinkedFolders LinkedProfileFolders(const common::FolderTable& folders,
                                             const platform::DriveMap& drives) {
  std::vector<std::string> candidates(folders.begin(), folders.end());
  if (const auto profile = drives.Resolve(common::ExpandToken(folders, "A"))) {
    std::vector<std::string> names;
    platform::ListDirectory(profile->native, [&](const platform::DirEntry& entry) {
      if (entry.isDirectory && entry.name != "." && entry.name != "..") {
        names.push_back(entry.name);
      }
      return true;
    });
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      candidates.push_back(profile->windows + "\\" + name);
    }
  }
  return {drives, candidates};
}

// The file starts with the "MZ" of a Windows executable image.
bool HasExeHeader(const fs::path& native) {
  std::string head;
  return platform::ReadFirstBytes(native, 2, head) == 0 && head == "MZ";
}

// Enough of a file's start to hold the DOS header and a text right after it.
constexpr std::size_t kHeadSize = 96;
// The first read of a file to examine asks for this much: most modules and drivers are read whole by it,
// and the digest goes on from there.
constexpr std::size_t kFirstReadSize = std::size_t{64} * 1024;

}  // namespace

bool IsWineOwnImage(std::span<const unsigned char> head) {
  // Wine writes its mark where a DOS stub would stand, right after the 64-byte DOS header.
  constexpr std::size_t kMarkAt = 0x40;
  if (head.size() < kMarkAt || head[0] != 'M' || head[1] != 'Z') {
    return false;
  }
  const std::string_view rest(reinterpret_cast<const char*>(head.data()) + kMarkAt, head.size() - kMarkAt);
  return rest.starts_with("Wine builtin DLL") || rest.starts_with("Wine placeholder DLL");
}

ThreatNetRun::ThreatNetRun(const ThreatNetSource& source, const platform::DriveMap& drives,
                           ThreatNetHooks hooks)
    : drives_(drives),
      hooks_(std::move(hooks)),
      folders_(common::BuildFolderTable(platform::SpecialFolders::ForCurrentUser(drives))),
      links_(LinkedProfileFolders(folders_, drives)),
      lists_(LoadThreatNetLists(source, folders_, ProgramPaths(source.programDir, drives))),
      head_(kFirstReadSize) {}

common::Result<std::unique_ptr<ThreatNetRun>> ThreatNetRun::Open(const std::filesystem::path& programDir,
                                                                 const platform::DriveMap& drives,
                                                                 ThreatNetHooks hooks) {
  try {
    return std::make_unique<ThreatNetRun>(ReadThreatNetSource(programDir), drives, std::move(hooks));
  } catch (const std::exception& error) {
    // A list file (FileOpenError) or vendor.ini (ConfigError): nothing was examined.
    return common::Error{common::ErrorKind::Unreadable, error.what()};
  }
}

common::Status ThreatNetRun::Run(std::stop_token stop) {
  stop_ = std::move(stop);
  Enter(ThreatNetPhase::Running);
  ScanProcessModules();
  ScanFolderTree(common::ExpandToken(folders_, "S") + "\\drivers");
  ScanFolderFiles(common::ExpandToken(folders_, "T"));
  if (!Going()) {
    Enter(ThreatNetPhase::Stopped);
    return common::StoppedError();
  }
  Enter(ThreatNetPhase::Finished);
  return {};
}

void ThreatNetRun::Enter(ThreatNetPhase phase) {
  phase_ = phase;
  if (hooks_.phase) {
    hooks_.phase(phase);
  }
}

void ThreatNetRun::ScanProcessModules() {
  // No privilege to ask for: as root every process is read; otherwise other users' processes cannot be
  // read and contribute nothing.
  for (const int pid : platform::ProcessIds()) {
    if (!Going()) {
      return;
    }
    for (const platform::ProcessModule& module : platform::ProcessModules(pid)) {
      ExamineModule(module);
    }
  }
}

void ThreatNetRun::ExamineModule(const platform::ProcessModule& module) {
  const fs::path& native = module.path;
  // A removed file's content is read where its process still holds it.
  const fs::path& content = module.Content();
  ModulePath& form = WindowsForm(native);
  const std::optional<std::string>& windows = form.windows;
  // A file of which only the start is mapped, or one reached through a linked folder (the Linux home,
  // where the host's own programs keep libraries too), is a module when it is a Windows image; only
  // files that count are read to tell, each once.
  if (module.headerViewOnly || form.throughLink) {
    if (!form.onWindowsDrive) {
      return;
    }
    if (module.deleted) {
      if (!HasExeHeader(content)) {
        return;
      }
    } else {
      if (!form.image) {
        form.image = HasExeHeader(native);
      }
      if (!*form.image) {
        return;
      }
    }
  }
  Show(windows ? *windows : native.string());
  // Only the Windows installation's own files count: the host's libraries (Wine's among them) do not.
  if (!form.onWindowsDrive || !MarkSeen(*windows)) {
    return;
  }
  ++filesExamined_;
  // One open serves the file's existence, its size, its start and its digest.
  platform::OpenedFile opened;
  int error = 0;  // a module that cannot be opened is examined by its path alone, whatever the reason
  const platform::UniqueFd fd = platform::OpenSharedRead(content, error, &opened);
  if (!fd.Valid()) {
    ExamineUnopenedModule(*windows, module);
    return;
  }
  if (BelowLimit(opened.size, kModuleSizeLimit)) {
    Judge(*windows, module.deleted, fd.Get(), opened, ReadHead(fd.Get(), kFirstReadSize));
  }
}

void ThreatNetRun::ExamineUnopenedModule(const std::string& path,
                                         const platform::ProcessModule& module) const {
  // A file that is gone is no module any more, unless its process still holds its content. One that
  // stands there but cannot be read (not ours, or no regular file) is judged with the digest of a file
  // that cannot be read.
  if (!module.deleted && platform::KindOf(module.path) == platform::FileKind::Missing) {
    return;
  }
  const std::optional<platform::OpenedFile> described = platform::Describe(module.Content());
  if (described && !BelowLimit(described->size, kModuleSizeLimit)) {
    return;
  }
  if (!IsKnownFile(path, [] { return std::string(common::kUnreadableDigest); }) && hooks_.found) {
    hooks_.found(
        path, module.deleted,
        described ? platform::FileIdentity{described->device, described->inode} : platform::FileIdentity{});
  }
}

void ThreatNetRun::ScanFolderTree(const std::string& folder) {
  const std::optional<platform::ResolvedPath> resolved = drives_.Resolve(folder);
  if (!resolved || !Going()) {
    return;
  }
  platform::FolderWalk walk;
  platform::FolderWalk::Visitor visitor;
  visitor.step = [this] { return Going(); };
  visitor.file = [this](const std::string& path, const platform::FileAt& file) {
    ExamineFolderFile(path, file, kDriversSizeLimit);
  };
  walk.Walk(folder, resolved->native, visitor);
}

void ThreatNetRun::ScanFolderFiles(const std::string& folder) {
  const std::optional<platform::ResolvedPath> resolved = drives_.Resolve(folder);
  if (!resolved) {
    return;
  }
  platform::ListDirectory(resolved->native, [&](const platform::DirEntry& entry) {
    if (!Going()) {
      return false;
    }
    if (!entry.isDirectory && entry.name != "." && entry.name != "..") {
      ExamineFolderFile(folder + "\\" + entry.name, resolved->native / entry.nativeName, kTempSizeLimit);
    }
    return true;
  });
}

void ThreatNetRun::ExamineFolderFile(const std::string& path, const platform::FileAt& file,
                                     std::uint64_t sizeLimit) {
  Show(path);
  ++filesExamined_;
  // One open serves the header, the size and the digest. Only a regular file opens, and never waits, so
  // a FIFO or a device has no header and is passed over, said to be unread.
  platform::OpenedFile opened;
  int error = 0;
  const platform::UniqueFd fd = platform::OpenSharedRead(file, error, &opened);
  if (!fd.Valid()) {
    if (hooks_.unreadable) {
      hooks_.unreadable(path, platform::SystemErrorText(error));
    }
    return;
  }
  // A file too large to judge has only its header read.
  const long got = ReadHead(fd.Get(), BelowLimit(opened.size, sizeLimit) ? kFirstReadSize : kHeadSize);
  if (got < 2 || head_[0] != 'M' || head_[1] != 'Z' || !MarkSeen(path) ||
      !BelowLimit(opened.size, sizeLimit)) {
    return;
  }
  Judge(path, false, fd.Get(), opened, got);
}

long ThreatNetRun::ReadHead(int fd, std::size_t size) {
  return platform::ReadAtLeast(fd, head_.data(), std::min(size, head_.size()), kHeadSize);
}

void ThreatNetRun::Judge(const std::string& path, bool deleted, int fd, const platform::OpenedFile& opened,
                         long got) {
  const std::span<const unsigned char> head(head_.data(), static_cast<std::size_t>(std::max(got, 0L)));
  if (got >= 0 && IsWineOwnImage(head)) {
    return;
  }
  const auto digest = [&] {
    return got < 0 ? std::string(common::kUnreadableDigest) : common::DigestOfRest(head, fd);
  };
  if (!IsKnownFile(path, digest) && hooks_.found) {
    hooks_.found(path, deleted, {opened.device, opened.inode});
  }
}

bool ThreatNetRun::IsKnownFile(const std::string& path, const std::function<std::string()>& digest) const {
  if (lists_.knownPaths.Contains(path) || lists_.extraKnownPaths.Contains(path)) {
    return true;
  }
  const std::string text = digest();
  if (lists_.knownDigests.Contains(text)) {
    return true;
  }
  const std::optional<std::size_t> bucket = DigestBucket(text);
  return bucket && lists_.digestBuckets.at(*bucket).Contains(text);
}

bool ThreatNetRun::MarkSeen(const std::string& path) {
  return seen_.Insert(path);
}

ThreatNetRun::ModulePath& ThreatNetRun::WindowsForm(const fs::path& native) {
  auto [found, added] = windowsForms_.try_emplace(native.native());
  ModulePath& form = found->second;
  if (added) {
    form.windows = drives_.ToWindows(native);
    form.onWindowsDrive = form.windows && OnWindowsDrive(*form.windows);
    if (!form.onWindowsDrive) {
      if (std::optional<std::string> linked = links_.ToWindows(native)) {
        form.windows = std::move(linked);
        form.onWindowsDrive = OnWindowsDrive(*form.windows);
        form.throughLink = true;
      }
    }
  }
  return form;
}

bool ThreatNetRun::OnWindowsDrive(const std::string& path) const {
  const std::string drive = common::ExpandToken(folders_, "P");
  return path.size() >= 2 && drive.size() == 2 && path[1] == ':' &&
         platform::EqualsIgnoreAsciiCase(path.substr(0, 2), drive);
}

void ThreatNetRun::Show(const std::string& path) const {
  if (hooks_.examining) {
    hooks_.examining(path);
  }
}

}  // namespace pexa::console
