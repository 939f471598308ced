#include "scanner/engine/driver_control.h"

#include <algorithm>

#include "scanner/engine/stream_path.h"

namespace pexa::scanner {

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
    serviceMan_ = std::make_unique<DriverServiceManager>(runtimeDir_);
  }
  // The helper deletes by the scanner's own drive map, whatever the map of its installation would be.
  std::vector<std::string> drives;
  for (const char letter : drives_.Letters()) {
    drives.push_back(std::string(1, letter) + "=" + drives_.Target(letter)->string());
  }
  const bool installed = serviceMan_->InstallDriverService(kDriverServiceName, kDriverDisplayName,
                                                           programDir_ / kDriverFile, drives);
  if (installed && startResult_ == StartResult::NoService) {
    startFailure_.clear();
    startResult_ = serviceMan_->StartDriverService(kDriverServiceName, &startFailure_);
  } else if (!installed && serviceMan_->ServiceMissing(kDriverServiceName)) {
    startFailure_ = "the removal helper could not be started: its runtime folder " + runtimeDir_.string() +
                    " cannot be made or is not the user's own";
  }
  if (!device_) {
    device_ = platform::DeviceHandle::Open(runtimeDir_, kDriverDeviceName);
  }
}

std::string DriverControl::SendToDriver(std::string_view path, std::uint32_t code,
                                        std::optional<platform::FileIdentity> identity) {
  if (!device_) {
    return {};
  }
  const std::optional<platform::DeviceBuffer> input = deleterequest::Encode({std::string(path), identity});
  if (!input) {
    return {};
  }
  const std::optional<platform::DeviceBuffer> output = device_->Control(code, *input);
  if (!output) {
    return {};
  }
  const auto end = std::find(output->begin(), output->end(), '\0');
  return std::string(output->begin(), end);
}

DeleteResult DriverControl::DeleteViaDriver(std::string_view path,
                                            std::optional<platform::FileIdentity> identity) {
  if (const std::optional<StreamPath> stream = StreamOnDrive(drives_, path)) {
    return {true, StreamNotRemovedReason(*stream)};  // the helper would find no file of that name
  }
  DriverOpen();
  const std::string answer = device_ ? SendToDriver(path, DeleteFileControlCode, identity) : std::string();
  const bool deleted = answer == deleterequest::kDeletedAnswer;
  // A refusal leaves whatever stands at the path, even when it is not the file the scan found: the
  // threat was not removed, and saying "gone" would hide that.
  const bool stillThere =
      (!deleted && FileStillThere(drives_, path)) || FileStillThere(drives_, path, identity);
  if (!stillThere) {
    return {};
  }
  if (!device_) {
    return {true, startFailure_.empty() ? kNoHelperReason : startFailure_};
  }
  if (answer.empty()) {
    return {true, "the removal helper did not answer"};
  }
  return {true, deleted ? "the file came back" : deleterequest::ReasonOf(answer)};
}

void DriverControl::DriverClose() {
  device_.reset();
  // The service is stopped and deleted even when no removal made a manager object: an earlier run may
  // have left it behind.
  const DriverServiceManager manager(runtimeDir_);
  const DriverServiceManager& serviceMan = serviceMan_ ? *serviceMan_ : manager;
  serviceMan.StopDriverService(kDriverServiceName);
  serviceMan.RemoveDriverService(kDriverServiceName);
  serviceMan_.reset();
  startResult_ = StartResult::NoService;  // a later DriverOpen installs afresh and must start it again
  closed_ = true;
}

bool FileStillThere(const platform::DriveMap& drives, std::string_view path,
                    std::optional<platform::FileIdentity> identity) {
  if (StreamOnDrive(drives, path)) {
    return true;  // a stream found by the scan is still a part of its file
  }
  const std::optional<platform::DrivePath> target = drives.ToDrivePath(path);
  if (!target) {
    return false;
  }
  // Links are followed here, as the scan followed them: this only looks, and must see what the user sees.
  const platform::EntryBeneath entry =
      platform::FindEntryBeneath(target->root, target->names, platform::FolderLinks::Follow);
  return entry.status == platform::EntryStatus::Found && !entry.isDirectory &&
         (!identity || entry.identity == *identity);
}

}  // namespace pexa::scanner
