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
#include <thread>
#include <vector>

#include "platform/process.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRuntimeVariable = "PEXA_RUNTIME_DIR";
constexpr const char* kReadyVariable = "PEXA_SERVICE_READY_FD";
constexpr int kReadyFd = 3;
constexpr char kReadyByte = 'R';
constexpr auto kStartTimeout = 10s;
constexpr auto kStopTimeout = 10s;
constexpr auto kStopPoll = 10ms;

// A service name becomes a file name in the runtime folder, so it may not name anything else.
bool ValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') {
    return false;
  }
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// The runtime folder is trusted only when root owns it and nobody else may enter it: its records name
// programs that root starts.
bool TrustedFolder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & 077) == 0;
}

// A descriptor moved out of the range a child's standard streams and ready pipe will take.
int HighCloexecFd(int fd) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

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
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the forked child: only system calls from here on, since the parent may have other threads.
[[noreturn]] void ExecDetached(const char* binary, char* const* argv, char* const* envp, int nullFd,
                               int readyFd) {
  ::setsid();
  const pid_t grandchild = ::fork();
  if (grandchild != 0) {
    ::_exit(grandchild < 0 ? 1 : 0);  // the service lives on without a parent to wait for it
  }
  ::dup2(nullFd, STDIN_FILENO);
  ::dup2(nullFd, STDOUT_FILENO);
  ::dup2(nullFd, STDERR_FILENO);
  ::dup2(readyFd, kReadyFd);
  ::close_range(kReadyFd + 1, ~0U, 0);
  ::umask(077);
  if (::chdir("/") == 0) {
    ::execve(binary, argv, envp);
  }
  ::_exit(127);
}

bool SignalTerminate(int pid) {
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    return ::kill(pid, SIGTERM) == 0;
  }
  const UniqueFd owned(pidFd);
  return ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0) == 0;
}

}  // namespace

fs::path RuntimeDirectory() {
  return Environment(kRuntimeVariable).value_or("/run/pexa");
}

// ---- the manager -------------------------------------------------------------------------------------

std::optional<ServiceManager> ServiceManager::Open(const fs::path& runtimeDir) {
  if (!RunningAsRoot()) {
    return std::nullopt;
  }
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
  const std::string content = "DisplayName=" + config.displayName + "\nBinary=" + config.binary.string() +
                              "\nType=" + std::to_string(config.serviceType) +
                              "\nStart=" + std::to_string(config.startType) +
                              "\nErrorControl=" + std::to_string(config.errorControl) + "\n";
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

bool Service::Start() const {
  const std::optional<ServiceConfig> config = Config();
  if (!config) {
    return false;
  }
  // Everything the child needs is prepared before the fork.
  std::string binary = config->binary.string();
  std::string serviceName = name_;
  std::vector<char*> argv{binary.data(), serviceName.data(), nullptr};
  std::vector<std::string> environment = ServiceEnvironment(folder_);
  const std::vector<char*> envp = PointersTo(environment);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return false;
  }
  const UniqueFd readEnd(HighCloexecFd(pipeFds[0]));
  UniqueFd writeEnd(HighCloexecFd(pipeFds[1]));
  const UniqueFd nullFd(HighCloexecFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!readEnd.Valid() || !writeEnd.Valid() || !nullFd.Valid()) {
    return false;
  }

  const pid_t child = ::fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    ExecDetached(binary.c_str(), argv.data(), envp.data(), nullFd.Get(), writeEnd.Get());
  }
  writeEnd = UniqueFd();  // our copy closed: the end of the file now means the service is gone
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  pollfd ready{readEnd.Get(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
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
    if (polled <= 0) {
      return false;
    }
    char byte = 0;
    return ::read(readEnd.Get(), &byte, 1) == 1 && byte == kReadyByte;
  }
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

// ---- the service's own side --------------------------------------------------------------------------

std::optional<ServiceProcess> ServiceProcess::Claim(std::string_view name) {
  const fs::path folder = RuntimeDirectory();
  if (!ValidServiceName(name) || !RunningAsRoot() || !TrustedFolder(folder)) {
    return std::nullopt;
  }
  const fs::path runLock = folder / (std::string(name) + ".run");
  UniqueFd fd(::open(runLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return std::nullopt;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.Get(), 0) != 0 ||
      ::pwrite(fd.Get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    return std::nullopt;
  }
  return ServiceProcess(folder, std::move(fd));
}

void ServiceProcess::ReportReady() {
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
