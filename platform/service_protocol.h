#pragma once
// What the service manager and a service binary agree on: where the runtime folder is, which folder
// may be trusted with records, the names a service may have, and the command line and ready signal a
// manager starts a service with. The manager's side is service_control.h, the service's own side
// service_process.h.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::platform {

// $PEXA_RUNTIME_DIR; else /run/pexa for root, and for anyone else $XDG_RUNTIME_DIR/pexa, or where the
// session has no runtime folder a private folder of this process's own, made below /tmp under a random
// name (a folder of a name known beforehand could be another user's) and removed at exit when empty.
std::filesystem::path RuntimeDirectory();

// A service name becomes a file name in the runtime folder, so it may not name anything else.
bool ValidServiceName(std::string_view name);

// The runtime folder is trusted only when the caller owns it and nobody else may enter it: its records
// name programs that run as root.
bool TrustedFolder(const std::filesystem::path& folder);

// How a service binary is started: `[--for-user FOLDER] [--tied] NAME [ARGUMENT...]`. --for-user is
// what a manager run by an ordinary user adds, since pkexec passes on neither the environment nor
// descriptors other than the standard ones; --tied, that the standard input is the lifeline.
struct ServiceCommandLine {
  std::string name;
  std::optional<std::filesystem::path> userFolder;
  bool tied = false;
  std::vector<std::string> arguments;
};
std::optional<ServiceCommandLine> ParseServiceCommandLine(int argc, const char* const* argv);
// The arguments after the program's name that ParseServiceCommandLine reads back as `commandLine`.
std::vector<std::string> ServiceArguments(const ServiceCommandLine& commandLine);

namespace service_protocol {
// The runtime folder a manager run by root hands its service, and the descriptor the service reports
// ready through (a service started through pkexec reports on its standard output instead).
inline constexpr const char* kRuntimeVariable = "PEXA_RUNTIME_DIR";
inline constexpr const char* kReadyVariable = "PEXA_SERVICE_READY_FD";
inline constexpr int kReadyFd = 3;
inline constexpr char kReadyByte = 'R';
inline constexpr const char* kForUserOption = "--for-user";
// Says that the standard input is the service's lifeline (see ServiceStart).
inline constexpr const char* kTiedOption = "--tied";
}  // namespace service_protocol

}  // namespace pexa::platform
