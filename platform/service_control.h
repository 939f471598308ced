#pragma once
// A small service manager, the stand-in for the system's service control manager: a service is a
// record in the runtime folder naming its binary; starting it spawns that binary as a detached process
// that announces itself through a run lock. Only root may open the manager, and only a root-owned,
// owner-only runtime folder is trusted, because a record names a program that root will run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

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
};

// $PEXA_RUNTIME_DIR, else /run/pexa.
std::filesystem::path RuntimeDirectory();

// An opened service; its operations mirror the service control requests.
class Service {
 public:
  [[nodiscard]] const std::string& Name() const { return name_; }
  // kServiceRunning while the service's process holds its run lock, else kServiceStopped.
  [[nodiscard]] int State() const;
  [[nodiscard]] std::optional<ServiceConfig> Config() const;
  // Spawns the binary with the service name as its one argument and waits until it reports that it is
  // ready; false when it could not be spawned, ended first or did not report in time.
  [[nodiscard]] bool Start() const;
  // Asks the running process to end (SIGTERM) and waits until it has; false when it is not running or
  // did not end in time.
  [[nodiscard]] bool Stop() const;
  // Removes the record (and the run lock file when nothing holds it).
  [[nodiscard]] bool Delete() const;

 private:
  friend class ServiceManager;
  Service(std::filesystem::path folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  [[nodiscard]] std::filesystem::path Record() const;
  [[nodiscard]] std::filesystem::path RunLock() const;
  // The pid written by the running process, when it holds its run lock.
  [[nodiscard]] std::optional<int> RunningPid() const;

  std::filesystem::path folder_;
  std::string name_;
};

class ServiceManager {
 public:
  // Nothing when the caller is not root, or the folder cannot be created (0700) or is not owned by root
  // and closed to everyone else.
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

// The service's own side, used by a service binary: claims the run lock (so the manager sees the
// service running) and reports readiness to the manager that started it.
class ServiceProcess {
 public:
  // Nothing when the runtime folder is not usable or another process of the service runs already.
  static std::optional<ServiceProcess> Claim(std::string_view name);

  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  // Tells the starting manager that the service is up; call once its device exists.
  void ReportReady();

 private:
  ServiceProcess(std::filesystem::path folder, UniqueFd runLock)
      : folder_(std::move(folder)), runLock_(std::move(runLock)) {}

  std::filesystem::path folder_;
  UniqueFd runLock_;
};

}  // namespace pexa::platform
