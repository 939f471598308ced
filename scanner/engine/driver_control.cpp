#include "scanner/engine/driver_control.h"

#include <algorithm>
#include <system_error>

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

namespace {

// A request for a path of this length, with the identity of its file, fits the device's buffer.
bool FitsARequest(std::string_view path) {
  return deleterequest::Encode({std::string(path), platform::FileIdentity{}}).has_value();
}

bool NothingAt(const platform::DriveMap& drives, std::string_view path) {
  const std::optional<platform::DrivePath> target = drives.ToDrivePath(path);
  return target &&
         platform::FindEntryBeneath(target->root, target->names, platform::FolderLinks::Follow).status ==
             platform::EntryStatus::Missing;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

common::Result<std::filesystem::path> NativePathForHelper(const platform::DriveMap& drives,
                                                          std::string_view path) {
  using common::ErrorKind;
  if (!FitsARequest(path)) {
    return common::Error{ErrorKind::Refused, kPathTooLongReason};
  }
  const std::optional<platform::DrivePath> target = drives.ToDrivePath(path);
  if (!target || target->names.empty()) {
    return common::Error{ErrorKind::NotFound, "not on a mapped drive"};
  }
  if (!std::all_of(target->names.begin(), target->names.end(), IsPlainName)) {
    return common::Error{ErrorKind::Refused, "not a path to a file"};
  }
  // The names as they stand on disk, by the rules the scan found them by; where the walk stops (a
  // link on the way, a missing name), as written, for the helper to find so.
  const platform::EntryBeneath entry =
      platform::FindEntryBeneath(target->root, target->names, platform::FolderLinks::Refuse);
  if (entry.status == platform::EntryStatus::Ambiguous) {
    return common::Error{ErrorKind::Refused, "names differ only in case"};
  }
  std::error_code error;
  std::filesystem::path native = std::filesystem::weakly_canonical(target->root, error);
  if (error || !native.is_absolute()) {
    return common::Error{ErrorKind::NotFound, "its drive's folder cannot be found"};
  }
  for (const std::string& name : entry.status == platform::EntryStatus::Found ? entry.names : target->names) {
    native /= name;
  }
  return native;
}

void DriverControl::DriverOpen(std::span<const std::string> paths) {
  closed_ = false;
  if (!serviceMan_) {
    serviceMan_ = std::make_unique<DriverServiceManager>(runtimeDir_);
  }
  // The helper removes only the files it is started with: each as the scanner will ask for it, and
  // as the file it is on this machine.
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    if (StreamOnDrive(drives_, path)) {
      continue;  // no file of the helper's: DeleteViaDriver says why it stays
    }
    const common::Result<std::filesystem::path> native = NativePathForHelper(drives_, path);
    if (!native) {
      leftOut_.emplace(path, native.Failure().text);
      continue;
    }
    files.push_back(path);
    files.push_back(native->string());
  }
  const bool installed = serviceMan_->InstallDriverService(kDriverServiceName, kDriverDisplayName,
                                                           programDir_ / kDriverFile, files);
  if (installed && startResult_ == StartResult::NoService) {
    startFailure_.clear();
    startResult_ = serviceMan_->StartDriverService(kDriverServiceName, &startFailure_, &lifeline_);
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
  const auto* const end = std::find(output->begin(), output->end(), '\0');
  return {output->begin(), end};
}

DeleteResult DriverControl::DeleteViaDriver(std::string_view path,
                                            std::optional<platform::FileIdentity> identity) {
  if (const std::optional<StreamPath> stream = StreamOnDrive(drives_, path)) {
    return {true, StreamNotRemovedReason(*stream)};  // the helper would find no file of that name
  }
  const auto leftOut = leftOut_.find(path);
  if (leftOut != leftOut_.end()) {
    // Nobody was asked to delete it: unless nothing stands at the path (any more), it is still there,
    // names that differ only in case included.
    return NothingAt(drives_, path) ? DeleteResult{} : DeleteResult{true, leftOut->second};
  }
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
  lifeline_ = platform::UniqueFd();
  leftOut_.clear();
  // The service is stopped and deleted even when no removal made a manager object: an earlier run may
  // have left it behind.
  const DriverServiceManager manager(runtimeDir_);
  const DriverServiceManager& serviceMan = serviceMan_ ? *serviceMan_ : manager;
  (void)serviceMan.StopDriverService(kDriverServiceName);    // removal below asks for a stop anyway
  (void)serviceMan.RemoveDriverService(kDriverServiceName);  // nothing is left to do when it fails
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
