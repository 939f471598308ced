/*
 * Asks the environment, the password database and the kernel about the running process, and lowers
 * a thread's priority. XdgFolder builds on HomeFolder, and both read variables through
 * Environment, so one set to an empty text counts as unset. What cannot be found comes back empty
 * or as nullopt.
 */
#include "platform/process.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace pexa::platform {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

std::filesystem::path HomeFolder() {
  if (auto home = Environment("HOME")) {
    return *home;
  }
  const passwd* entry = ::getpwuid(::geteuid());  // NOLINT(concurrency-mt-unsafe): read once at start-up
  return entry != nullptr && entry->pw_dir != nullptr ? std::filesystem::path(entry->pw_dir)
                                                      : std::filesystem::path();
}

std::filesystem::path XdgFolder(const char* name, const std::filesystem::path& fallback) {
  if (auto folder = Environment(name); folder && std::filesystem::path(*folder).is_absolute()) {
    return *folder;
  }
  const std::filesystem::path home = HomeFolder();
  // Joining an empty home with the fallback would give a relative path such as .local/share, which
  // lands in whatever the current folder is.
  return home.empty() ? home : home / fallback;
}

std::string LoginName() {
  const passwd* entry = ::getpwuid(::geteuid());  // NOLINT(concurrency-mt-unsafe)
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : std::string();
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

std::string MachineName() {
  std::array<char, 256> name{};  // HOST_NAME_MAX is 64; a longer name is cut, never unterminated
  // The last byte is left out of the call and stays zero, so even a 255-character name ends with a
  // terminator.
  if (::gethostname(name.data(), name.size() - 1) != 0) {
    return {};
  }
  return name.data();
}

}  // namespace pexa::platform

#include <sys/resource.h>
#include <sys/syscall.h>

namespace pexa::platform {

void LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to each thread; its id selects it.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  // -1 is also a genuine nice value, so only errno, cleared beforehand, tells a failed getpriority
  // from an answer.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, thread);
  if (errno == 0) {
    ::setpriority(PRIO_PROCESS, thread, nice + 1);
  }
}

std::optional<std::size_t> OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace pexa::platform
