#include "scanner/engine/driver_service_manager.h"

namespace pexa::scanner {
namespace {

// A manager that cannot be opened and an absent service both come back as nothing, so callers
// cannot tell them apart.
std::optional<platform::Service> OpenService(const std::filesystem::path& runtimeDir, std::string_view name) {
  const auto manager = platform::ServiceManager::Open(runtimeDir);
  return manager ? manager->OpenService(name) : std::nullopt;
}

}  // namespace

int DriverServiceManager::QueryServiceState(std::string_view name) const {
  const auto service = OpenService(runtimeDir_, name);
  return service ? service->State() : 0;
}

bool DriverServiceManager::InstallDriverService(std::string_view name, std::string_view displayName,
                                                const std::filesystem::path& binary,
                                                const std::vector<std::string>& arguments) const {
  if (!ServiceMissing(name)) {
    return false;
  }
  const auto manager = platform::ServiceManager::Open(runtimeDir_);
  return manager &&
         manager->CreateService(
             name, {.displayName = std::string(displayName), .binary = binary, .arguments = arguments});
}

StartResult DriverServiceManager::StartDriverService(std::string_view name, std::string* failure,
                                                     platform::UniqueFd* lifeline) const {
  const auto service = OpenService(runtimeDir_, name);
  if (!service) {
    return StartResult::NoService;
  }
  if (service->State() == platform::kServiceRunning) {
    return StartResult::AlreadyRunning;
  }
  platform::ServiceStart start = service->Start(lifeline != nullptr);
  if (!start.started && failure != nullptr) {
    *failure = std::move(start.failure);
  }
  if (lifeline != nullptr) {
    *lifeline = std::move(start.lifeline);
  }
  return start.started ? StartResult::Started : StartResult::Failed;
}

StopResult DriverServiceManager::StopDriverService(std::string_view name) const {
  const auto service = OpenService(runtimeDir_, name);
  if (!service) {
    return StopResult::NoService;
  }
  if (service->State() == platform::kServiceStopped) {
    return StopResult::AlreadyStopped;
  }
  return service->Stop() ? StopResult::Stopped : StopResult::Failed;
}

RemoveResult DriverServiceManager::RemoveDriverService(std::string_view name) const {
  const auto service = OpenService(runtimeDir_, name);
  if (!service) {
    return RemoveResult::NoService;
  }
  // Deletion is tried even when the stop fails, and the result depends on Delete alone.
  [[maybe_unused]] const bool stopped = service->Stop();
  return service->Delete() ? RemoveResult::Deleted : RemoveResult::Failed;
}

}  // namespace pexa::scanner
