#include "platform/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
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
// A start through pkexec waits for a person to type the administrator's password.
constexpr auto kAuthorizedStartTimeout = 300s;
constexpr const char* kForUserOption = "--for-user";
// Says that the standard input is the service's lifeline (see ServiceStart).
constexpr const char* kTiedOption = "--tied";
// pkexec's exit statuses when the administrator's consent was not given.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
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

// The runtime folder is trusted only when the caller owns it and nobody else may enter it: its records
// name programs that run as root.
bool TrustedFolder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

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

// A runtime folder for a session without one: made once per process under a random name, so that no
// one can have made it first, and removed at exit when nothing is left in it.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = "/tmp/pexa-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (!path_.empty()) {
      ::rmdir(path_.c_str());
    }
  }
  [[nodiscard]] const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

fs::path PrivateRuntimeFolder() {
  static const PrivateFolder folder;
  // Where none could be made, a name nobody can make: every use of it then fails, and says so.
  return folder.Path().empty() ? fs::path("/nonexistent/pexa-runtime") : folder.Path();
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

fs::path RuntimeDirectory() {
  if (auto given = Environment(kRuntimeVariable)) {
    return *given;
  }
  if (RunningAsRoot()) {
    return "/run/pexa";
  }
  if (auto session = Environment("XDG_RUNTIME_DIR"); session && session->starts_with('/')) {
    return fs::path(*session) / "pexa";
  }
  return PrivateRuntimeFolder();
}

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
  if (tiedToCaller) {
    arguments.emplace_back(kTiedOption);
  }
  arguments.push_back(name_);
  arguments.insert(arguments.end(), config.arguments.begin(), config.arguments.end());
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
  const UniqueFd& readEnd = channel.readEnd;
  UniqueFd& writeEnd = channel.writeEnd;
  const UniqueFd& nullFd = channel.nullFd;

  const pid_t child = ::fork();
  if (child < 0) {
    return StartFailed(std::strerror(errno));
  }
  if (child == 0) {
    ExecDetached(program.Get(), argv.data(), envp.data(), nullFd.Get(), writeEnd.Get(),
                 tiedToCaller ? channel.lifelineRead.Get() : nullFd.Get());
  }
  writeEnd = UniqueFd();  // our copy closed: the end of the file now means the service is gone
  channel.lifelineRead = UniqueFd();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WaitReadable(readEnd.Get(), kStartTimeout)) {
    return StartFailed("the service did not report in time");
  }
  char byte = 0;
  if (::read(readEnd.Get(), &byte, 1) == 1 && byte == kReadyByte) {
    return {true, {}, std::move(channel.lifelineWrite)};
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
  std::vector<std::string> arguments{launcher.string(), binary.string(), kForUserOption, folder_.string()};
  if (tiedToCaller) {
    arguments.emplace_back(kTiedOption);
  }
  arguments.push_back(name_);
  arguments.insert(arguments.end(), config.arguments.begin(), config.arguments.end());
  const std::vector<char*> argv = PointersTo(arguments);

  StartChannel channel;
  if (!channel.Open()) {
    return StartFailed(std::strerror(errno));
  }
  const UniqueFd& readEnd = channel.readEnd;
  UniqueFd& writeEnd = channel.writeEnd;
  const pid_t child = ::fork();
  if (child < 0) {
    return StartFailed(std::strerror(errno));
  }
  if (child == 0) {
    // Only system calls from here on. The process group and terminal stay ours, so that pkexec can ask
    // for the password on the terminal when no graphical agent runs.
    ::dup2(tiedToCaller ? channel.lifelineRead.Get() : channel.nullFd.Get(), STDIN_FILENO);
    ::dup2(writeEnd.Get(), STDOUT_FILENO);
    ::dup2(writeEnd.Get(), STDERR_FILENO);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  writeEnd = UniqueFd();
  channel.lifelineRead = UniqueFd();

  // The first byte is the service's "ready"; anything else is pkexec or the service explaining why not.
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + kAuthorizedStartTimeout;
  bool ended = false;
  while (!ended && said.size() < 4096) {
    if (!WaitReadable(readEnd.Get(), deadline - std::chrono::steady_clock::now())) {
      ::kill(child, SIGTERM);  // pkexec runs with our real user id, so we may end it
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n > 0 && said.empty() && buffer[0] == kReadyByte) {
      return {true, {}, std::move(channel.lifelineWrite)};
    }
    ended = n <= 0;
    said.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    return StartFailed("the administrator's consent was not given in time");
  }
  return StartFailed(PkexecFailure(status, FirstLine(said)));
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

// ---- the service's own side --------------------------------------------------------------------------

std::optional<ServiceCommandLine> ParseServiceCommandLine(int argc, const char* const* argv) {
  ServiceCommandLine commandLine;
  int next = 1;
  if (next + 1 < argc && std::string_view(argv[next]) == kForUserOption) {
    commandLine.userFolder = fs::path(argv[next + 1]);
    next += 2;
  }
  if (next < argc && std::string_view(argv[next]) == kTiedOption) {
    commandLine.tied = true;
    ++next;
  }
  if (next >= argc) {
    return std::nullopt;
  }
  commandLine.name = argv[next++];
  commandLine.arguments.assign(argv + next, argv + argc);
  return commandLine;
}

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

UniqueFd ServiceProcess::TakeLifeline() {
  struct stat st {};
  if (!tied_ || ::fstat(STDIN_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return UniqueFd();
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
