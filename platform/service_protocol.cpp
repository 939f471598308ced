#include "platform/service_protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/process.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;
using service_protocol::kForUserOption;
using service_protocol::kTiedOption;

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

}  // namespace

fs::path RuntimeDirectory() {
  if (auto given = Environment(service_protocol::kRuntimeVariable)) {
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

bool ValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') {
    return false;
  }
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

bool TrustedFolder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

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

std::vector<std::string> ServiceArguments(const ServiceCommandLine& commandLine) {
  std::vector<std::string> arguments;
  if (commandLine.userFolder) {
    arguments.emplace_back(kForUserOption);
    arguments.push_back(commandLine.userFolder->string());
  }
  if (commandLine.tied) {
    arguments.emplace_back(kTiedOption);
  }
  arguments.push_back(commandLine.name);
  arguments.insert(arguments.end(), commandLine.arguments.begin(), commandLine.arguments.end());
  return arguments;
}

}  // namespace pexa::platform
