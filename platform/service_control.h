#pragma once
// A small service manager, the stand-in for the system's service control manager: a service is a
// record in the runtime folder naming its binary; starting it spawns that binary as a detached process
// that announces itself through a run lock. The runtime folder is trusted only when its user owns it and
// nobody else may enter it, because a record names a program that will run with root rights.
//
// Root starts a service directly. Any other user starts it through pkexec, so the administrator (polkit)
// decides; the service then runs as root for that user alone: its run lock and device live in the user's
// runtime folder, and the user may stop it. This is the manager's side; the service's own is
// service_process.h.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/service_protocol.h"

namespace pexa::platform {

// Service states, as the service manager reports them.
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceRunning = 4;

// What a service record holds (the values of a kernel-driver service created on demand).
struct ServiceConfig {
  std::string displayName;
  std::filesystem::path binary;
  int serviceType = 1;   // kernel driver
  int startType = 3;     // on demand
  int errorControl = 1;  // normal
  // What the binary is started with after the service name (one line each: no line break in them).
  std::vector<std::string> arguments;
};

// What became of a start.
struct ServiceStart {
  bool started = false;
  std::string failure;  // why the service does not run; empty when it was started
  // The starter's end of the service's lifeline: the service ends when it is closed, which the kernel
  // does when the starter ends, however it ends.
  UniqueFd lifeline;
};

// The program that asks polkit before it starts a program as root: /usr/bin/pkexec, or $PEXA_PKEXEC
// (tests that cannot install it there).
std::filesystem::path AuthorizingLauncher();

// An opened service; its operations mirror the service control requests.
class Service {
 public:
  [[nodiscard]] const std::string& Name() const { return name_; }
  // kServiceRunning while the service's process holds its run lock, else kServiceStopped.
  [[nodiscard]] int State() const;
  [[nodiscard]] std::optional<ServiceConfig> Config() const;
  // Spawns the binary with the service name and the record's arguments (through pkexec when the caller
  // is not root) and waits until it reports that it is ready; the failure says why it could not be
  // spawned, was refused, ended first or did not report in time. With `tiedToCaller` the start holds
  // the service's lifeline: the service ends when it is let go, at the latest when the caller ends.
  [[nodiscard]] ServiceStart Start(bool tiedToCaller = false) const;
  // Asks the running process to end (SIGTERM) and waits until it has; false when it is not running or
  // did not end in time.
  [[nodiscard]] bool Stop() const;
  // Removes the record (and the run lock file when nothing holds it).
  [[nodiscard]] bool Delete() const;

 private:
  friend class ServiceManager;
  Service(std::filesystem::path folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  [[nodiscard]] ServiceStart StartAsRoot(const ServiceConfig& config, bool tiedToCaller) const;
  [[nodiscard]] ServiceStart StartThroughPkexec(const ServiceConfig& config, bool tiedToCaller) const;
  [[nodiscard]] std::filesystem::path Record() const;
  [[nodiscard]] std::filesystem::path RunLock() const;
  // The pid written by the running process, when it holds its run lock.
  [[nodiscard]] std::optional<int> RunningPid() const;

  std::filesystem::path folder_;
  std::string name_;
};

class ServiceManager {
 public:
  // Nothing when the folder cannot be created (0700) or is not the caller's own and closed to everyone
  // else.
  static std::optional<ServiceManager> Open(const std::filesystem::path& runtimeDir = RuntimeDirectory());

  // Nothing when no record of that name exists (or the name could not be a file name).
  [[nodiscard]] std::optional<Service> OpenService(std::string_view name) const;
  // False when the record exists already or cannot be written.
  [[nodiscard]] bool CreateService(std::string_view name, const ServiceConfig& config) const;

  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

 private:
  explicit ServiceManager(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

}  // namespace pexa::platform
