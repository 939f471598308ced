#include "platform/root_trusted_path.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

bool OursOrRoots(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

bool OpenToOthers(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Others may make names in a sticky folder, but rename or remove only their own.
bool StickyFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::string OwnerOf(const struct stat& st) {
  std::array<char, 1024> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  std::string uid = "uid " + std::to_string(st.st_uid);
  if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string("user ") + found->pw_name + " (" + uid + ")";
  }
  return uid;
}

enum class Wanted { Folder, Program };

// How many links one walk follows before it gives up, as the kernel does.
constexpr int kMostLinks = 40;

// The text of the link `name` in the folder held as `folder`.
std::optional<fs::path> LinkText(int folder, const fs::path& name) {
  std::array<char, 4096> text{};
  const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) == text.size()) {
    return std::nullopt;
  }
  return fs::path(std::string(text.data(), static_cast<std::size_t>(length)));
}

// The steps of `path` below `/`, in order; "." and the empty step a trailing slash makes are none.
void PushSteps(const fs::path& path, std::deque<fs::path>& steps) {
  std::deque<fs::path> own;
  for (const fs::path& name : path.relative_path()) {
    if (!name.empty() && name != ".") {
      own.push_back(name);
    }
  }
  steps.insert(steps.begin(), own.begin(), own.end());
}

// Checks `path` (absolute) from `/` down, each step opened below the one before without following a
// link, so what was checked is what is held; ".." goes back to the folder the walk came from, as the
// kernel's own walk does. A link is followed only once the folder holding it was found trusted (nobody
// else can change it then).
std::optional<std::string> Walk(const fs::path& path, Wanted wanted, UniqueFd& held) {
  const auto named = [](const fs::path& step, bool last) {
    return last ? std::string("it") : step.string() + " above it";
  };
  const auto fromRoot = [](UniqueFd& at, fs::path& step, struct stat& st) {
    at = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    step = "/";
    return at.Valid() && ::fstat(at.Get(), &st) == 0;
  };
  std::deque<fs::path> steps;
  PushSteps(path, steps);
  UniqueFd at;
  fs::path step;
  struct stat st {};
  if (!fromRoot(at, step, st)) {
    return "/: " + std::string(std::strerror(errno)) + ".";
  }
  int links = 0;
  while (true) {
    const bool last = steps.empty();
    if (!OursOrRoots(st)) {
      return "a user other than root can write " + named(step, last) + ": it belongs to " + OwnerOf(st) + ".";
    }
    // Open to others, a sticky folder above is still safe: the step below is checked to be ours.
    if (OpenToOthers(st) && (last || !StickyFolder(st))) {
      return "a user other than root can write " + named(step, last) + ".";
    }
    if (last) {
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      return step.string() + " is not a folder.";
    }
    const fs::path name = steps.front();
    steps.pop_front();
    if (name == "..") {
      // The folder above one on the walk was checked on the way down (or is `/`, its own parent).
      UniqueFd up(::openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.Valid() || ::fstat(up.Get(), &st) != 0) {
        return step.string() + "/..: " + std::strerror(errno) + ".";
      }
      at = std::move(up);
      step = step.parent_path();
      continue;
    }
    const fs::path folder = step;
    step /= name;
    UniqueFd next(::openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT && wanted == Wanted::Folder) {
      // Not made yet: only someone who may write the folder above can make it.
      if (OpenToOthers(st)) {
        return named(step, steps.empty()) + " does not exist yet, and a user other than root could make it.";
      }
      held = UniqueFd();
      return std::nullopt;
    }
    struct stat nextSt {};
    if (!next.Valid() || ::fstat(next.Get(), &nextSt) != 0) {
      return step.string() + ": " + std::strerror(errno) + ".";
    }
    if (S_ISLNK(nextSt.st_mode)) {
      // In a folder others may write (a sticky one passed), a link's owner may replace it at any time.
      if (OpenToOthers(st) && !OursOrRoots(nextSt)) {
        return step.string() + " is a link a user other than root owns, in a folder others may write.";
      }
      // The folder holding the link passed, so the link is as it will stay; its target is walked
      // from that folder, or from `/`.
      const std::optional<fs::path> target = LinkText(at.Get(), name);
      if (!target) {
        return step.string() + ": the link cannot be read.";
      }
      if (++links > kMostLinks) {
        return "too many links lead to it.";
      }
      PushSteps(*target, steps);
      step = folder;
      if (target->is_absolute() && !fromRoot(at, step, st)) {
        return "/: " + std::string(std::strerror(errno)) + ".";
      }
      continue;
    }
    at = std::move(next);
    st = nextSt;
  }
  if (wanted == Wanted::Folder && !S_ISDIR(st.st_mode)) {
    return "it is not a folder.";
  }
  if (wanted == Wanted::Program && (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)) {
    return "it is not an executable file.";
  }
  held = std::move(at);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UntrustedFolder(const fs::path& folder, UniqueFd* held) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) {
    return error.message() + ".";
  }
  UniqueFd fd;
  auto failure = Walk(absolute, Wanted::Folder, fd);
  if (!failure && held != nullptr) {
    *held = std::move(fd);
  }
  return failure;
}

UniqueFd OpenTrustedProgram(const fs::path& file, std::string& failure) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error);
  UniqueFd fd;
  if (error) {
    failure = file.string() + ": " + error.message();
  } else if (auto why = Walk(absolute, Wanted::Program, fd)) {
    failure = "the program " + file.string() + " is not started: " + *why;
  }
  return fd;
}

std::optional<ProgramToRun> ProgramToRunAs(const fs::path& program, std::string& failure) {
  if (::geteuid() != 0) {
    return ProgramToRun{program, UniqueFd()};
  }
  UniqueFd held = OpenTrustedProgram(program, failure);
  if (!held.Valid()) {
    return std::nullopt;
  }
  fs::path path = "/proc/self/fd/" + std::to_string(held.Get());
  return ProgramToRun{std::move(path), std::move(held)};
}

}  // namespace pexa::platform
