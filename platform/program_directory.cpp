#include "platform/program_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/process.h"
#include "platform/root_trusted_path.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTempFolder = "Temp";

std::string Failure(const fs::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

// Makes a folder of the user's own; an existing folder is kept as it is.
std::string MakeOwnFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    return {};
  }
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return {};
  }
  return Failure(folder, error == EEXIST ? ENOTDIR : error);
}

// Whether `link` is a link into `installation` whose file is gone.
bool DanglingLinkInto(const fs::path& link, const fs::path& installation) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error))) {
    return false;
  }
  const fs::path target = fs::read_symlink(link, error);
  if (error || !target.is_absolute()) {
    return false;
  }
  const fs::path inside = target.lexically_normal().lexically_relative(installation);
  return !inside.empty() && *inside.begin() != ".." && !fs::exists(target, error);
}

// One folder of the overlay and, recursively, those below it.
std::string OverlayFolder(const fs::path& installation, const fs::path& from, const fs::path& to) {
  if (std::string failure = MakeOwnFolder(to); !failure.empty()) {
    return failure;
  }
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
    const fs::path name = entry.path().filename();
    if (from == installation && name == kSystemWideMarker) {
      continue;
    }
    const fs::file_status status = entry.symlink_status(error);
    if (fs::is_directory(status)) {
      if (std::string failure = OverlayFolder(installation, entry.path(), to / name); !failure.empty()) {
        return failure;
      }
    } else if (fs::is_regular_file(status)) {
      // A name the user has (a file, a link, anything) is theirs; one made meanwhile by another start
      // of a program is the same link.
      if (::symlink(entry.path().c_str(), (to / name).c_str()) != 0 && errno != EEXIST) {
        return Failure(to / name, errno);
      }
    }
  }
  if (error) {
    return Failure(from, error.value());
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(to, error)) {
    if (DanglingLinkInto(entry.path(), installation)) {
      fs::remove(entry.path(), error);
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> UnsafeForRoot(const fs::path& programDir) {
  if (::geteuid() != 0) {
    return std::nullopt;
  }
  for (const fs::path& folder : {programDir, programDir / kTempFolder}) {
    if (const std::optional<std::string> why = UntrustedFolder(folder)) {
      return "Run as root, the programs refuse the folder " + folder.string() + ": " + *why +
             " Use one that only root can change (root's own home, not another user's XDG_DATA_HOME).";
    }
  }
  return std::nullopt;
}

fs::path ExecutableDirectory() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

bool IsSystemWideInstallation(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / kSystemWideMarker, error) || ::access(folder.c_str(), W_OK) != 0;
}

fs::path UserProgramDirectory() {
  const fs::path dataHome = XdgFolder("XDG_DATA_HOME", fs::path(".local") / "share");
  return dataHome.empty() ? dataHome : dataHome / kUserFolderName;
}

std::string OverlayInstallation(const fs::path& installation, const fs::path& user) {
  std::error_code error;
  fs::create_directories(user.parent_path(), error);
  if (error) {
    return Failure(user.parent_path(), error.value());
  }
  if (std::string failure = OverlayFolder(installation, installation, user); !failure.empty()) {
    return failure;
  }
  return MakeOwnFolder(user / kTempFolder);
}

fs::path ProgramDirectory() {
  fs::path executable = ExecutableDirectory();
  if (!IsSystemWideInstallation(executable)) {
    return executable;
  }
  fs::path user = UserProgramDirectory();
  if (user.empty()) {
    // The installation then serves as it is: what it holds can be read, writing fails with its reason.
    std::cerr << "The program directory cannot be made: the user has no home folder.\n";
    return executable;
  }
  // Root makes nothing in a folder another user could change under it; the program then refuses the
  // folder with the reason (UnsafeForRoot).
  if (::geteuid() == 0 && UntrustedFolder(user)) {
    return user;
  }
  if (const std::string failure = OverlayInstallation(executable, user); !failure.empty()) {
    std::cerr << "The program directory " << user.string() << " cannot be made: " << failure << "\n";
  }
  return user;
}

}  // namespace pexa::platform
