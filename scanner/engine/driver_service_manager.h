#pragma once
// untServiceMan: the scanner's thin wrapper of the service manager. Every operation opens the manager
// and the service afresh and lets go of both before it returns, so nothing is held between removals.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_control.h"

namespace pexa::scanner {

enum class StartResult { NoService = 0, AlreadyRunning = 1, Started = 2, Failed = 3 };
enum class StopResult { NoService = 0, AlreadyStopped = 1, Stopped = 2, Failed = 3 };
enum class RemoveResult { NoService = 0, Failed = 1, Deleted = 2 };

class DriverServiceManager {
 public:
  explicit DriverServiceManager(std::filesystem::path runtimeDir = platform::RuntimeDirectory())
      : runtimeDir_(std::move(runtimeDir)) {}

  // The service's state as the manager reports it (platform::kServiceStopped, kServiceRunning), or 0
  // when the manager cannot be opened or the service does not exist.
  [[nodiscard]] int QueryServiceState(std::string_view name) const;
  [[nodiscard]] bool ServiceMissing(std::string_view name) const { return QueryServiceState(name) == 0; }
  [[nodiscard]] bool ServiceRunning(std::string_view name) const {
    return QueryServiceState(name) == platform::kServiceRunning;
  }
  [[nodiscard]] bool ServiceStopped(std::string_view name) const {
    return QueryServiceState(name) == platform::kServiceStopped;
  }

  // Creates a kernel-driver service started on demand, only when none of that name exists; true when
  // this call created it. An existing service is left as it is.
  // The binary is started with the service name and then `arguments`.
  [[nodiscard]] bool InstallDriverService(std::string_view name, std::string_view displayName,
                                          const std::filesystem::path& binary,
                                          const std::vector<std::string>& arguments = {}) const;
  // Why a start failed goes to `failure` when one is given. With `lifeline` the service is tied to
  // the caller (see platform::Service::Start) and its lifeline goes there.
  StartResult StartDriverService(std::string_view name, std::string* failure = nullptr,
                                 platform::UniqueFd* lifeline = nullptr) const;
  [[nodiscard]] StopResult StopDriverService(std::string_view name) const;
  // Asks the service to stop (whatever comes of it), then deletes it.
  [[nodiscard]] RemoveResult RemoveDriverService(std::string_view name) const;

 private:
  std::filesystem::path runtimeDir_;
};

}  // namespace pexa::scanner
