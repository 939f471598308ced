#include "platform/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/root_trusted_path.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using service_protocol::kReadyByte;
using service_protocol::kReadyFd;
using service_protocol::kReadyVariable;
using service_protocol::kRuntimeVariable;

constexpr auto kStartTimeout = 10s;
// A start through pkexec waits for a person to type the administrator's password.
constexpr auto kAuthorizedStartTimeout = 300s;
// pkexec's exit statuses when the administrator's consent was not given.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
constexpr auto kStopTimeout = 10s;
constexpr auto kStopPoll = 10ms;

// A record line holds one value, so a value may not break it.
bool FitsOneLine(std::string_view value) {
  return value.find('\n') == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

// Waits up to `timeout` for `fd` to become readable; false on time-out or error.
bool WaitReadable(int fd, std::chrono::steady_clock::duration timeout) {
  pollfd ready{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    return polled > 0;
  }
}

// The first line of what a program wrote before it ended.
std::string FirstLine(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) {
    text.remove_prefix(1);
  }
  return std::string(text.substr(0, text.find('\n')));
}

// A descriptor moved out of the range a child's standard streams and ready pipe will take.
int HighCloexecFd(int fd) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

// What a starting service says through (its "ready", or why not) and /dev/null for the rest of its
// streams, all out of the range a child's standard streams take.
struct StartChannel {
  UniqueFd readEnd;
  UniqueFd writeEnd;
  UniqueFd nullFd;
  // The service's standard input: a pipe nothing is written into, whose end we keep for as long as the
  // service may run.
  UniqueFd lifelineRead;
  UniqueFd lifelineWrite;

  // False, with errno set, when any of them cannot be made.
  bool Open() {
    int pipeFds[2];
    int lifelineFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      return false;
    }
    readEnd = UniqueFd(HighCloexecFd(pipeFds[0]));
    writeEnd = UniqueFd(HighCloexecFd(pipeFds[1]));
    if (::pipe2(lifelineFds, O_CLOEXEC) != 0) {
      return false;
    }
    lifelineRead = UniqueFd(HighCloexecFd(lifelineFds[0]));
    lifelineWrite = UniqueFd(HighCloexecFd(lifelineFds[1]));
    nullFd = UniqueFd(HighCloexecFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    return readEnd.Valid() && writeEnd.Valid() && nullFd.Valid() && lifelineRead.Valid() &&
           lifelineWrite.Valid();
  }
};

std::string ReadSmallFile(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::string content;
  char buffer[512];
  ssize_t n = 0;
  while (fd.Valid() && (n = ::read(fd.Get(), buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return {};
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// Whether some process holds the run lock: our shared lock is refused while it holds its exclusive one.
bool LockHeld(const fs::path& runLock) {
  const UniqueFd fd(::open(runLock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) {
    return false;
  }
  if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd.Get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// The child's environment: ours, with the runtime folder and the ready descriptor set for the service.
std::vector<std::string> ServiceEnvironment(const fs::path& folder) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with(std::string(kRuntimeVariable) + "=") &&
        !variable.starts_with(std::string(kReadyVariable) + "=")) {
      variables.emplace_back(variable);
    }
  }
  variables.push_back(std::string(kRuntimeVariable) + "=" + folder.string());
  variables.push_back(std::string(kReadyVariable) + "=" + std::to_string(kReadyFd));
  return variables;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size());
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the forked child: only system calls from here on, since the parent may have other threads.
// `binary` is the checked program held open (OpenTrustedProgram): what runs is that file, whatever its
// path names by now.
[[noreturn]] void ExecDetached(int binary, char* const* argv, char* const* envp, int nullFd, int readyFd,
                               int lifelineFd) {
  ::setsid();
  const pid_t grandchild = ::fork();
  if (grandchild != 0) {
    ::_exit(grandchild < 0 ? 1 : 0);  // the service lives on without a parent to wait for it
  }
  ::dup2(lifelineFd, STDIN_FILENO);
  ::dup2(nullFd, STDOUT_FILENO);
  ::dup2(nullFd, STDERR_FILENO);
  ::dup2(readyFd, kReadyFd);
  // Open across the exec (dup2 drops close-on-exec): a script's interpreter is handed it as /dev/fd/N.
  constexpr int kBinaryFd = kReadyFd + 1;
  ::dup2(binary, kBinaryFd);
  ::close_range(kBinaryFd + 1, ~0U, 0);
  ::umask(077);
  if (::chdir("/") == 0) {
    ::execveat(kBinaryFd, "", argv, envp, AT_EMPTY_PATH);
  }
  ::_exit(127);
}

// A record value on one line: a backslash and a line end written as escapes (a Windows path is full of
// backslashes; a name may hold a line break), and read back.
std::string EscapedValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapedValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Forks a child that runs `execInChild` (only system calls: the parent may have other threads) and
// ends if that returns; then closes our copies of the channel's ends the child keeps, so that the end of
// the file on the read end means the child and whatever it started are gone. The child's id, or -1.
template <class ExecInChild>
pid_t SpawnChild(StartChannel& channel, const ExecInChild& execInChild) {
  const pid_t child = ::fork();
  if (child == 0) {
    execInChild();
    ::_exit(127);
  }
  channel.writeEnd = UniqueFd();
  channel.lifelineRead = UniqueFd();
  return child;
}

// How a started child answered on the start channel: its first byte the ready byte, or what it wrote
// before it ended (pkexec or the service explaining why not), or nothing in time.
struct StartWait {
  enum End { Ready, Ended, TimedOut } end = Ended;
  std::string said;
};

StartWait AwaitReady(int readEnd, std::chrono::steady_clock::duration timeout) {
  StartWait wait;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (wait.said.size() < 4096) {
    if (!WaitReadable(readEnd, deadline - std::chrono::steady_clock::now())) {
      wait.end = StartWait::TimedOut;
      return wait;
    }
    char buffer[512];
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n > 0 && wait.said.empty() && buffer[0] == kReadyByte) {
      wait.end = StartWait::Ready;
      return wait;
    }
    if (n <= 0) {
      return wait;
    }
    wait.said.append(buffer, static_cast<std::size_t>(n));
  }
  wait.end = StartWait::TimedOut;  // it talks on and on, and is not ready
  return wait;
}

ServiceStart StartFailed(std::string why) {
  return {false, std::move(why), UniqueFd()};
}

bool SignalTerminate(int pid) {
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    return ::kill(pid, SIGTERM) == 0;
  }
  const UniqueFd owned(pidFd);
  return ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0) == 0;
}

// Why pkexec did not start the service, from its exit status and the first line it wrote. Its status
// alone does not tell a refusal from nobody having been asked: polkit without an agent to ask through,
// or no polkit at all, ends it as a refusal does.
std::string PkexecFailure(int status, const std::string& said) {
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // pkexec's words: no agent registered, none it could make on a terminal, no polkit to ask.
  const bool nobodyAsked = said.find("No authentication agent") != std::string::npos ||
                           said.find("textual authentication agent") != std::string::npos ||
                           said.find("Error getting authority") != std::string::npos;
  if ((code == kPkexecDismissed || code == kPkexecRefused) && nobodyAsked) {
    return "no one could be asked for the administrator's consent: start your desktop's authentication "
           "agent, "
           "or run `sudo pexa-scan --remove`";
  }
  if (code == kPkexecDismissed) {
    return "the administrator's consent was not given (the request was dismissed)";
  }
  if (code == kPkexecRefused) {
    return "the administrator's consent was refused" + (said.empty() ? "" : " (" + said + ")");
  }
  return "the service ended before it was ready" + (said.empty() ? "" : " (" + said + ")");
}

}  // namespace

fs::path AuthorizingLauncher() {
  return Environment("PEXA_PKEXEC").value_or("/usr/bin/pkexec");
}

// ---- the manager -------------------------------------------------------------------------------------

std::optional<ServiceManager> ServiceManager::Open(const fs::path& runtimeDir) {
  if (::mkdir(runtimeDir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::nullopt;
  }
  if (!TrustedFolder(runtimeDir)) {
    return std::nullopt;
  }
  return ServiceManager(runtimeDir);
}

std::optional<Service> ServiceManager::OpenService(std::string_view name) const {
  if (!ValidServiceName(name)) {
    return std::nullopt;
  }
  Service service(folder_, std::string(name));
  struct stat st {};
  if (::lstat(service.Record().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return service;
}

bool ServiceManager::CreateService(std::string_view name, const ServiceConfig& config) const {
  if (!ValidServiceName(name)) {
    return false;
  }
  const Service service(folder_, std::string(name));
  std::string content = "DisplayName=" + config.displayName + "\nBinary=" + config.binary.string() +
                        "\nType=" + std::to_string(config.serviceType) +
                        "\nStart=" + std::to_string(config.startType) +
                        "\nErrorControl=" + std::to_string(config.errorControl) + "\n";
  if (!FitsOneLine(config.displayName) || !FitsOneLine(config.binary.string())) {
    return false;
  }
  for (const std::string& argument : config.arguments) {
    if (argument.find('\0') != std::string::npos) {
      return false;
    }
    content += "Argument=" + EscapedValue(argument) + "\n";
  }
  fs::path temporary = service.Record();
  temporary += ".new";
  ::unlink(temporary.c_str());
  {
    const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid() ||
        ::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(fd.Get()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // link() refuses an existing name, so a record made meanwhile by someone else is never replaced.
  const bool created = ::link(temporary.c_str(), service.Record().c_str()) == 0;
  ::unlink(temporary.c_str());
  return created;
}

// ---- one service -------------------------------------------------------------------------------------

fs::path Service::Record() const {
  return folder_ / (name_ + ".service");
}
fs::path Service::RunLock() const {
  return folder_ / (name_ + ".run");
}

int Service::State() const {
  return LockHeld(RunLock()) ? kServiceRunning : kServiceStopped;
}

std::optional<ServiceConfig> Service::Config() const {
  ServiceConfig config;
  bool hasBinary = false;
  const std::string content = ReadSmallFile(Record());
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "DisplayName") {
      config.displayName = value;
    } else if (key == "Binary") {
      config.binary = value;
      hasBinary = !value.empty();
    } else if (key == "Type") {
      config.serviceType = std::atoi(value.c_str());
    } else if (key == "Start") {
      config.startType = std::atoi(value.c_str());
    } else if (key == "ErrorControl") {
      config.errorControl = std::atoi(value.c_str());
    } else if (key == "Argument") {
      config.arguments.push_back(UnescapedValue(value));
    }
  }
  return hasBinary ? std::optional(config) : std::nullopt;
}

std::optional<int> Service::RunningPid() const {
  const std::string text = ReadSmallFile(RunLock());
  const int pid = std::atoi(text.c_str());
  if (pid <= 0 || !LockHeld(RunLock())) {
    return std::nullopt;
  }
  return pid;
}

ServiceStart Service::Start(bool tiedToCaller) const {
  const std::optional<ServiceConfig> config = Config();
  if (!config) {
    return StartFailed("the service record names no program");
  }
  return RunningAsRoot() ? StartAsRoot(*config, tiedToCaller) : StartThroughPkexec(*config, tiedToCaller);
}

ServiceStart Service::StartAsRoot(const ServiceConfig& config, bool tiedToCaller) const {
  // Everything the child needs is prepared before the fork.
  std::string binary = config.binary.string();
  std::vector<std::string> arguments{binary};
  const std::vector<std::string> service = ServiceArguments(
      {.name = name_, .userFolder = {}, .tied = tiedToCaller, .arguments = config.arguments});
  arguments.insert(arguments.end(), service.begin(), service.end());
  const std::vector<char*> argv = PointersTo(arguments);
  std::vector<std::string> environment = ServiceEnvironment(folder_);
  const std::vector<char*> envp = PointersTo(environment);
  std::string refusal;
  UniqueFd checked = OpenTrustedProgram(config.binary, refusal);
  if (!checked.Valid()) {
    return StartFailed(refusal);
  }
  const UniqueFd program(HighCloexecFd(checked.Release()));
  StartChannel channel;
  if (!channel.Open()) {
    return StartFailed(std::strerror(errno));
  }
  const pid_t child = SpawnChild(channel, [&] {
    ExecDetached(program.Get(), argv.data(), envp.data(), channel.nullFd.Get(), channel.writeEnd.Get(),
                 tiedToCaller ? channel.lifelineRead.Get() : channel.nullFd.Get());
  });
  if (child < 0) {
    return StartFailed(std::strerror(errno));
  }
  // The middle child ends at once; the service lives on without a parent to wait for it.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const StartWait wait = AwaitReady(channel.readEnd.Get(), kStartTimeout);
  switch (wait.end) {
    case StartWait::Ready:
      return {true, {}, std::move(channel.lifelineWrite)};
    case StartWait::TimedOut:
      return StartFailed("the service did not report in time");
    case StartWait::Ended:
      break;
  }
  return StartFailed("the service ended before it was ready (" + binary + ")");
}

// pkexec asks polkit, starts the binary as root with PKEXEC_UID set to ours and passes on only the
// standard streams: the service learns its folder from the command line and says it is ready on its
// standard output. pkexec stays our child (it becomes the service), so that the service's lifeline on
// its standard input is ours, and polkit judges the process that ran it.
ServiceStart Service::StartThroughPkexec(const ServiceConfig& config, bool tiedToCaller) const {
  const fs::path launcher = AuthorizingLauncher();
  if (::access(launcher.c_str(), X_OK) != 0) {
    return StartFailed("the administrator's consent cannot be asked: " + launcher.string() +
                       " is not installed");
  }
  // polkit matches an action by the program's real path.
  std::error_code error;
  const fs::path binary = fs::canonical(config.binary, error);
  if (error) {
    return StartFailed(config.binary.string() + ": " + error.message());
  }
  std::vector<std::string> arguments{launcher.string(), binary.string()};
  const std::vector<std::string> service = ServiceArguments(
      {.name = name_, .userFolder = folder_, .tied = tiedToCaller, .arguments = config.arguments});
  arguments.insert(arguments.end(), service.begin(), service.end());
  const std::vector<char*> argv = PointersTo(arguments);
  StartChannel channel;
  if (!channel.Open()) {
    return StartFailed(std::strerror(errno));
  }
  const pid_t child = SpawnChild(channel, [&] {
    // The process group and terminal stay ours, so that pkexec can ask for the password on the
    // terminal when no graphical agent runs.
    ::dup2(tiedToCaller ? channel.lifelineRead.Get() : channel.nullFd.Get(), STDIN_FILENO);
    ::dup2(channel.writeEnd.Get(), STDOUT_FILENO);
    ::dup2(channel.writeEnd.Get(), STDERR_FILENO);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(argv[0], argv.data(), environ);
  });
  if (child < 0) {
    return StartFailed(std::strerror(errno));
  }
  // A person may have to type the administrator's password first.
  const StartWait wait = AwaitReady(channel.readEnd.Get(), kAuthorizedStartTimeout);
  if (wait.end == StartWait::Ready) {
    return {true, {}, std::move(channel.lifelineWrite)};
  }
  if (wait.end == StartWait::TimedOut) {
    ::kill(child, SIGTERM);  // pkexec runs with our real user id, so we may end it
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (wait.end == StartWait::TimedOut) {
    return StartFailed("the administrator's consent was not given in time");
  }
  return StartFailed(PkexecFailure(status, FirstLine(wait.said)));
}

bool Service::Stop() const {
  const std::optional<int> pid = RunningPid();
  if (!pid || !SignalTerminate(*pid)) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (LockHeld(RunLock())) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(kStopPoll);
  }
  // A service started through pkexec is our own child: collect its exit. Any other is not, and this
  // does nothing.
  ::waitpid(*pid, nullptr, WNOHANG);
  return true;
}

bool Service::Delete() const {
  if (::unlink(Record().c_str()) != 0) {
    return false;
  }
  if (!LockHeld(RunLock())) {
    ::unlink(RunLock().c_str());
  }
  return true;
}

}  // namespace pexa::platform
