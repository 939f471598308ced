#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/file_io.h"
#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

constexpr long kProcSuperMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

struct PseudoRoot {
  dev_t device;
  ino_t inode;
};

// The roots of the pseudo file systems, by identity, so that a symbolic link to them is caught too.
const std::vector<PseudoRoot>& PseudoRoots() {
  static const std::vector<PseudoRoot> roots = [] {
    std::vector<PseudoRoot> found;
    for (const char* path : {"/proc", "/sys", "/dev", "/run"}) {
      struct stat st {};
      if (::stat(path, &st) == 0) {
        found.push_back({st.st_dev, st.st_ino});
      }
    }
    return found;
  }();
  return roots;
}

bool IsPseudoFileSystem(int dirFd, const struct stat& st) {
  const auto& roots = PseudoRoots();
  if (std::any_of(roots.begin(), roots.end(),
                  [&](const PseudoRoot& r) { return r.device == st.st_dev && r.inode == st.st_ino; })) {
    return true;
  }
  struct statfs fs {};
  return ::fstatfs(dirFd, &fs) == 0 && (fs.f_type == kProcSuperMagic || fs.f_type == kSysfsMagic);
}

}  // namespace

bool ListDirectory(const std::filesystem::path& nativeDir,
                   const std::function<bool(const DirEntry&)>& visit) {
  const int fd = ::open(nativeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  // FindFirstFile reports the folder itself and its parent first; callers skip them.
  for (const char* dots : {".", ".."}) {
    if (!visit(DirEntry{dots, dots, true, 0})) {
      return true;
    }
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view nativeName = entry->d_name;
    if (nativeName == "." || nativeName == "..") {
      continue;
    }
    DirEntry item{NativeNameToWindows(nativeName), std::string(nativeName), false, 0};
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, 0) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.size = item.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    } else {
      item.isDirectory = entry->d_type == DT_DIR;
    }
    if (!visit(item)) {
      break;
    }
  }
  return true;
}

WalkTrail::Step WalkTrail::Enter(const std::filesystem::path& nativeDir) {
  const UniqueFd fd(::open(nativeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || IsPseudoFileSystem(fd.Get(), st)) {
    return Step(nullptr);
  }
  const FolderId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (std::find(folders_.begin(), folders_.end(), id) != folders_.end()) {
    return Step(nullptr);
  }
  folders_.push_back(id);
  return Step(this);
}

}  // namespace pexa::platform
