#include "scanner/engine/driver_control.h"

#include <algorithm>
#include <cstring>

namespace pexa::engine {

DriverControl::DriverControl(std::filesystem::path programDir, platform::DriveMap drives,
                             std::filesystem::path runtimeDir)
    : programDir_(std::move(programDir)), drives_(std::move(drives)), runtimeDir_(std::move(runtimeDir)) {}

DriverControl::~DriverControl() {
  if (!closed_) {
    DriverClose();
  }
}

void DriverControl::DriverOpen() {
  closed_ = false;
  if (!serviceMan_) {
    serviceMan_ = std::make_unique<TServiceMan>(runtimeDir_);
  }
  const bool installed =
      serviceMan_->InstallDriverService(kDriverServiceName, kDriverDisplayName, programDir_ / kDriverFile);
  if (installed && startResult_ == StartResult::NoService) {
    startResult_ = serviceMan_->StartDriverService(kDriverServiceName);
  }
  if (!device_) {
    device_ = platform::DeviceHandle::Open(runtimeDir_, kDriverDeviceName);
  }
}

std::string DriverControl::SendToDriver(std::string_view path, std::uint32_t code) {
  // A path cut short to fit, or cut at a zero byte, would name another file: such a path is not sent.
  if (!device_ || path.size() >= platform::kDeviceBufferSize || path.find('\0') != std::string_view::npos) {
    return {};
  }
  platform::DeviceBuffer input{};
  std::memcpy(input.data(), path.data(), path.size());
  const std::optional<platform::DeviceBuffer> output = device_->Control(code, input);
  if (!output) {
    return {};
  }
  const auto end = std::find(output->begin(), output->end(), '\0');
  return std::string(output->begin(), end);
}

bool DriverControl::DeleteViaDriver(std::string_view path) {
  DriverOpen();
  SendToDriver(path, DeleteFileControlCode);
  return FileStillThere(drives_, path);
}

void DriverControl::DriverClose() {
  device_.reset();
  // The service is stopped and deleted even when no removal made a manager object: an earlier run may
  // have left it behind.
  const TServiceMan manager(runtimeDir_);
  const TServiceMan& serviceMan = serviceMan_ ? *serviceMan_ : manager;
  serviceMan.StopDriverService(kDriverServiceName);
  serviceMan.RemoveDriverService(kDriverServiceName);
  serviceMan_.reset();
  startResult_ = StartResult::NoService;  // a later DriverOpen installs afresh and must start it again
  closed_ = true;
}

bool FileStillThere(const platform::DriveMap& drives, std::string_view path) {
  const auto native = drives.ToNative(path);
  if (!native) {
    return false;
  }
  std::error_code error;
  const auto status = std::filesystem::symlink_status(*native, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace pexa::engine
