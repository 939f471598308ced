#include "platform/service_process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace pexa::platform {

namespace fs = std::filesystem;
using service_protocol::kForUserOption;
using service_protocol::kReadyByte;
using service_protocol::kReadyVariable;

namespace {

// The user pkexec ran us for: PKEXEC_UID, which pkexec sets and nobody else can set for a program that
// runs as root.
std::optional<unsigned> PkexecUser() {
  const std::optional<std::string> text = Environment("PKEXEC_UID");
  if (!text || text->empty() || text->size() > 10 ||
      !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long uid = std::stoul(*text);
  return uid == 0 || uid > 0xFFFFFFFEUL ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(uid));
}

// Takes the run lock: the file stays locked while the service lives and holds its process id.
bool LockAndRecord(int lockFd) {
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  return ::ftruncate(lockFd, 0) == 0 &&
         ::pwrite(lockFd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

}  // namespace

std::optional<ServiceProcess> ServiceProcess::Claim(const ServiceCommandLine& commandLine,
                                                    std::string& failure) {
  const std::string& name = commandLine.name;
  if (!ValidServiceName(name)) {
    failure = "not a service name: " + name;
    return std::nullopt;
  }
  if (!RunningAsRoot()) {
    failure = "a service runs as root";
    return std::nullopt;
  }
  if (!commandLine.userFolder && Environment("PKEXEC_UID")) {
    // pkexec started us for a user, who must then be served in their own folder: root's would let the
    // user hold root's run lock and leave root unable to stop the service.
    failure = "started through pkexec, a service serves its user in that user's folder (" +
              std::string(kForUserOption) + ")";
    return std::nullopt;
  }
  if (!commandLine.userFolder) {
    const fs::path folder = RuntimeDirectory();
    if (!TrustedFolder(folder)) {
      failure = folder.string() + " is not root's own folder";
      return std::nullopt;
    }
    const fs::path runLock = folder / (name + ".run");
    UniqueFd fd(::open(runLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid() || !LockAndRecord(fd.Get())) {
      failure = "the service runs already";
      return std::nullopt;
    }
    return ServiceProcess(folder, UniqueFd(), std::move(fd), std::nullopt, commandLine.tied);
  }

  // Started for an ordinary user: everything below happens inside that user's folder, which the user
  // may change at any moment, so the folder is held open and nothing in it is followed or trusted.
  const std::optional<unsigned> user = PkexecUser();
  if (!user) {
    failure = std::string(kForUserOption) + " is for a start through pkexec";
    return std::nullopt;
  }
  UniqueFd folder(::open(commandLine.userFolder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || st.st_uid != *user || (st.st_mode & 077) != 0) {
    failure = commandLine.userFolder->string() + " is not the user's own folder";
    return std::nullopt;
  }
  // A file the user planted under the lock's name (a link to another file of root's) is never written:
  // only a plain file of ours or theirs with no second name is.
  UniqueFd lock(::openat(folder.Get(), (name + ".run").c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat lockStat {};
  if (!lock.Valid() || ::fstat(lock.Get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode) ||
      lockStat.st_nlink != 1 || (lockStat.st_uid != 0 && lockStat.st_uid != *user)) {
    failure = "the run lock in " + commandLine.userFolder->string() + " is not a plain file";
    return std::nullopt;
  }
  // The user's manager reads the lock to see us running and to find our process.
  if (::fchmod(lock.Get(), 0644) != 0 || !LockAndRecord(lock.Get())) {
    failure = "the service runs already";
    return std::nullopt;
  }
  // The user who started us may stop us with a signal, as root stops a service it started: the real
  // user id becomes theirs. The effective and saved ids stay root's, which keeps the rights the work
  // needs and keeps the user from tracing or otherwise reaching into this process.
  // Not dumpable: a core the user's signal made would hold root's memory, with the user's id on it.
  ::prctl(PR_SET_DUMPABLE, 0);
  if (::setresuid(*user, 0, 0) != 0) {
    failure = std::string("cannot take the user's id: ") + std::strerror(errno);
    return std::nullopt;
  }
  const fs::path through = "/proc/self/fd/" + std::to_string(folder.Get());
  return ServiceProcess(through, std::move(folder), std::move(lock), user, commandLine.tied);
}

UniqueFd ServiceProcess::TakeLifeline() const {
  struct stat st {};
  if (!tied_ || ::fstat(STDIN_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return {};
  }
  UniqueFd lifeline(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.Valid()) {
    ::dup2(null.Get(), STDIN_FILENO);
  }
  return lifeline;
}

void ServiceProcess::ReportReady() {
  if (servedUser_) {
    // Our standard output is the pipe the user's manager waits on; after "ready" nothing is read from it.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, &kReadyByte, 1);
    const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null.Valid()) {
      ::dup2(null.Get(), STDOUT_FILENO);
      ::dup2(null.Get(), STDERR_FILENO);
    }
    return;
  }
  const std::optional<std::string> variable = Environment(kReadyVariable);
  if (!variable) {
    return;  // started by hand, nobody waits
  }
  const int fd = std::atoi(variable->c_str());
  if (fd > STDERR_FILENO) {
    const UniqueFd ready(fd);
    [[maybe_unused]] const ssize_t written = ::write(ready.Get(), &kReadyByte, 1);
  }
  ::unsetenv(kReadyVariable);  // NOLINT(concurrency-mt-unsafe): the service is single-threaded
}

}  // namespace pexa::platform
