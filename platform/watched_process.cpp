/*
 * Spawns a child with its standard streams redirected and tracks it by pid until it has been
 * reaped. Ended and Wait both go through Collect, which stores the result in end_ so that waitpid
 * is not called again for a reaped pid. Signals are sent only while pid_ is positive and end_ is
 * empty; a moved-from object has pid_ -1 and owns no child.
 */
#include "platform/watched_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/file_io.h"
#include "platform/root_trusted_path.h"

namespace pexa::platform {
namespace {

// Not copyable, since two destructors would then destroy the same actions; the destructor covers
// each return from Start.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// An exit with 3 gives {3, 0}; a death by SIGKILL gives no exit status and signal 9.
ProcessEnd EndOf(int status) {
  if (WIFEXITED(status)) {
    return {WEXITSTATUS(status), 0};
  }
  return {std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

std::optional<WatchedProcess> WatchedProcess::Start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& standardOutput,
                                                    const std::filesystem::path& standardError,
                                                    std::string& failure) {
  const std::optional<ProgramToRun> run = ProgramToRunAs(program, failure);
  if (!run) {
    return std::nullopt;
  }
  // Opened here rather than by the spawn, so that a file that cannot be made is said as such.
  int error = 0;
  const UniqueFd out = CreateOrTruncate(standardOutput, error);
  if (!out.Valid()) {
    failure = standardOutput.string() + ": " + SystemErrorText(error);
    return std::nullopt;
  }
  const UniqueFd err = CreateOrTruncate(standardError, error);
  if (!err.Valid()) {
    failure = standardError.string() + ": " + SystemErrorText(error);
    return std::nullopt;
  }
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.Get(), out.Get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.Get(), err.Get(), STDERR_FILENO);
  if (run->held.Valid()) {
    // Onto itself: the child's copy loses close-on-exec, for a script's interpreter to open it.
    ::posix_spawn_file_actions_adddup2(actions.Get(), run->held.Get(), run->held.Get());
  }
  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  // Pointers are taken only once argvText is complete, because a later insertion could move the
  // strings.
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (std::string& text : argvText) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  // The error number is the return value, not errno. argv[0] stays the caller's name even where
  // run->path differs.
  if (const int spawned =
          ::posix_spawn(&child, run->path.c_str(), actions.Get(), nullptr, argv.data(), ::environ);
      spawned != 0) {
    failure = program.string() + ": " + SystemErrorText(spawned);
    return std::nullopt;
  }
  return WatchedProcess(child);
}

WatchedProcess::~WatchedProcess() {
  if (pid_ > 0 && !end_) {
    ::kill(pid_, SIGTERM);
    // Blocks until the child has ended, so no zombie is left.
    Collect(true);
  }
}

WatchedProcess& WatchedProcess::operator=(WatchedProcess&& other) noexcept {
  if (this != &other) {
    // Destroyed when this block ends, so the assignment waits for our old child before it returns.
    WatchedProcess ended(std::move(*this));  // ends ours, if it still runs
    pid_ = other.pid_;
    end_ = other.end_;
    other.pid_ = -1;
  }
  return *this;
}

std::optional<ProcessEnd> WatchedProcess::Collect(bool wait) {
  if (end_ || pid_ <= 0) {
    return end_;
  }
  int status = 0;
  pid_t got = 0;
  // With WNOHANG a running child gives 0, which leaves end_ empty; an interrupted call is
  // repeated.
  do {
    got = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    end_ = EndOf(status);
  } else if (got < 0) {
    end_ = ProcessEnd{};  // collected by someone else: how it ended is not known
  }
  return end_;
}

std::optional<ProcessEnd> WatchedProcess::Ended() {
  return Collect(false);
}

ProcessEnd WatchedProcess::Wait() {
  // Needs a child or a recorded end, since without either Collect returns nothing to dereference.
  return *Collect(true);
}

void WatchedProcess::Terminate() const {
  // Only before it was collected: after that its id may be another process's.
  if (pid_ > 0 && !end_) {
    ::kill(pid_, SIGTERM);
  }
}

// Does not collect: the child keeps its pid as a zombie until Ended, Wait or the destructor reaps
// it.
void WatchedProcess::Kill() const {
  if (pid_ > 0 && !end_) {
    ::kill(pid_, SIGKILL);
  }
}

}  // namespace pexa::platform
