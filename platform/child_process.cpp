#include "platform/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "platform/file_io.h"
#include "platform/root_trusted_path.h"

namespace pexa::platform {
namespace {

// A spawn's file actions, destroyed on every path out.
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

// Writes everything, riding out interruptions; false when the reader went away.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// In a child between fork and exec: standard input, output and error on /dev/null. Async-signal-safe.
void StandardStreamsOnNull() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
}

// argv for a spawn: the program, then its arguments; the pointers live as long as `texts`.
std::vector<char*> ArgumentVector(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// Starts the program held open as `program` in a child of its own, the standard streams on /dev/null.
// Detached, the program runs in a new session as a grandchild that init adopts, so that no exited child
// is left for us to collect, and the child's id returned was collected already. The child's id, or -1
// when it could not be started (its exec failed).
pid_t SpawnFrom(int program, const std::string& name, const std::vector<std::string>& arguments,
                bool detached) {
  std::vector<std::string> argvText{name};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentVector(argvText);
  // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
  std::array<int, 2> report = {-1, -1};
  if (::pipe2(report.data(), O_CLOEXEC) != 0) {
    return -1;
  }
  UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(report[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent may have other threads.
    if (detached) {
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild != 0) {
        ::_exit(grandchild < 0 ? 127 : 0);  // our copy of the report pipe closes with us
      }
    }
    StandardStreamsOnNull();
    CloseOnExecAboveStandardStreams();
    // execveat with an empty path runs the file the descriptor holds, never a path looked up again. A
    // script (a "#!" first line) is the exception that needs the descriptor to outlive the exec: the
    // kernel hands its interpreter "/dev/fd/N" to open, so this child's copy stays open across it (the
    // parent's keeps its close-on-exec). A binary merely inherits one more open descriptor of itself.
    ::fcntl(program, F_SETFD, 0);
    ::execveat(program, "", argv.data(), environ, AT_EMPTY_PATH);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(reportWrite.Get(), &error, sizeof error);
    ::_exit(127);
  }
  reportWrite = UniqueFd();
  int error = 0;
  ssize_t got = -1;
  do {
    got = ::read(reportRead.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got > 0 || detached) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A detached start whose middle child could not fork ended with 127 and reported nothing.
    if (got > 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      errno = got > 0 ? error : EAGAIN;
      return -1;
    }
  }
  return child;
}

}  // namespace

bool StartDetachedFrom(int program, const std::string& name, const std::vector<std::string>& arguments) {
  // Not waited for, as StartDetached's child is not.
  return SpawnFrom(program, name, arguments, true) > 0;
}

namespace {

// Waits for the child to end: its exit status, or nothing when it did not exit (a signal ended it) or
// cannot be waited for.
std::optional<int> ExitStatusOf(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  if (!WIFEXITED(status)) {
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

}  // namespace

std::optional<int> RunProgramFrom(int program, const std::string& name,
                                  const std::vector<std::string>& arguments) {
  const pid_t child = SpawnFrom(program, name, arguments, false);
  if (child <= 0) {
    return std::nullopt;
  }
  return ExitStatusOf(child);
}

std::optional<int> RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              std::string_view input, const std::stop_token& stop, std::string* failure) {
  std::string refusal;
  const std::optional<ProgramToRun> run = ProgramToRunAs(program, refusal);
  if (!run) {
    if (failure != nullptr) {
      *failure = refusal;
    }
    return std::nullopt;
  }
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.Get(), readEnd.Get(), STDIN_FILENO);
  ::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (run->held.Valid()) {
    // Onto itself: the child's copy loses close-on-exec, for a script's interpreter to open it.
    ::posix_spawn_file_actions_adddup2(actions.Get(), run->held.Get(), run->held.Get());
  }

  const std::string programText = program.string();
  std::vector<std::string> argvText;
  argvText.reserve(arguments.size() + 1);
  argvText.push_back(programText);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgumentVector(argvText);

  pid_t child = -1;
  if (::posix_spawn(&child, run->path.c_str(), actions.Get(), nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  readEnd = UniqueFd();
  // A child that ends without reading all of its input must not kill us with SIGPIPE: writing to a
  // pipe without a reader then fails with EPIPE instead, which ends the writing.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  WriteAll(writeEnd.Get(), input);
  writeEnd = UniqueFd();
  // Consume a SIGPIPE the write may have raised before the signal is let through again.
  const timespec noWait{0, 0};
  while (::sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

  {
    // The child is waited for without being reaped while a stop may kill it, so that the kill can never
    // reach another process that was given the same id.
    const std::stop_callback killOnStop(stop, [child] { ::kill(child, SIGKILL); });
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }
  return ExitStatusOf(child);
}

void CloseOnExecAboveStandardStreams() {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
    return;
  }
  // A kernel before 5.11: each descriptor the limit allows, one by one.
  rlimit limit{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
                         : 1 << 16;
  for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < top; ++fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::string* failure) {
  std::string refusal;
  std::optional<ProgramToRun> run = ProgramToRunAs(program, refusal);
  if (run && !run->held.Valid()) {
    run->held = UniqueFd(::open(program.c_str(), O_PATH | O_CLOEXEC));
  }
  if (!run || !run->held.Valid()) {
    if (failure != nullptr) {
      *failure = run ? program.string() + ": " + SystemErrorText(errno) : refusal;
    }
    return false;
  }
  if (!StartDetachedFrom(run->held.Get(), program.string(), arguments)) {
    if (failure != nullptr) {
      *failure = program.string() + ": " + SystemErrorText(errno);
    }
    return false;
  }
  return true;
}

bool IsExecutableFile(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> FindInSearchPath(std::string_view name, std::string_view searchPath) {
  while (true) {
    const std::size_t colon = searchPath.find(':');
    const std::filesystem::path folder(searchPath.substr(0, colon));
    if (folder.is_absolute() && IsExecutableFile(folder / name)) {
      return folder / name;
    }
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    searchPath.remove_prefix(colon + 1);
  }
}

}  // namespace pexa::platform
