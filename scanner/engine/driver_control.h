#pragma once
// The force-delete driver's life in the scanner: each removal installs and starts the
// driver service for exactly the files it removes (through pkexec the administrator is asked once, and
// shown those files), sends one request per file over its device, and its end (DriverClose, or the
// owner's end) closes the device, stops the service and deletes it, including a service an earlier
// run left behind. The service is tied to its owner: it ends when the owner ends, however that ends.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/delete_request_format.h"
#include "platform/device_socket.h"
#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "scanner/engine/driver_service_manager.h"

namespace pexa::scanner {

inline constexpr std::uint32_t DeleteFileControlCode = deleterequest::kDeleteFileControlCode;

inline constexpr const char* kDriverServiceName = "PexaScan";
inline constexpr const char* kDriverDisplayName = "PexaScan";
inline constexpr const char* kDriverFile = "PexaScan.sys";
inline constexpr const char* kDriverDeviceName = deleterequest::kDeviceName;

// What became of one delete request.
struct DeleteResult {
  bool stillThere = false;
  std::string reason;  // why the file is still there ("Read-only file system"); empty when it is gone
};

// The reason given for every file when the helper could not be reached and no start said why.
inline constexpr const char* kNoHelperReason = "the removal helper could not be started";
// The reason for a file whose path does not fit one request to the helper.
inline constexpr const char* kPathTooLongReason = "the path is too long for the removal helper";

// The native path the helper is told for a Windows-form path: the drive's real folder (its links
// resolved), then the names below it as they stand on disk, found by the scan's rules; or why the
// helper cannot be asked about it ("names differ only in case", kPathTooLongReason).
std::variant<std::filesystem::path, std::string> NativePathForHelper(const platform::DriveMap& drives,
                                                                     std::string_view path);

// The scanner-wide driver state. One object per owner; not copyable, used from one thread.
class DriverControl {
 public:
  DriverControl(std::filesystem::path programDir, platform::DriveMap drives,
                std::filesystem::path runtimeDir = platform::RuntimeDirectory());
  DriverControl(const DriverControl&) = delete;
  DriverControl& operator=(const DriverControl&) = delete;
  // DriverClose, unless the owner ran it already.
  ~DriverControl();

  // Makes the driver ready for these Windows-form paths and no other: installs the service with them
  // when none exists, starts it only when this call installed it and no start was tried yet, and opens
  // the device when it is not open. Each path goes to the service with the native path of its file
  // (its drive's real folder, then the names as they stand on disk), which the administrator sees.
  // A path the service could not be asked about (too long for a request, on no drive, ambiguous in
  // case) is left out and keeps its reason for DeleteViaDriver. Failures leave the device closed and
  // are not reported.
  void DriverOpen(std::span<const std::string> paths);
  // Sends `path` (zero-terminated, at the start of the input buffer) and the identity of the file found
  // there, when known, with `code` over the open device; the answer's text, or an empty text when no
  // device is open, the request does not fit the buffer or the request failed.
  std::string SendToDriver(std::string_view path, std::uint32_t code,
                           std::optional<platform::FileIdentity> identity = std::nullopt);
  // The delete request over the device DriverOpen made ready, then whether the file is still there:
  // the file the scan found (`identity`) still at the path, or, when the driver did not delete, any
  // file standing at the path; and when it is, the reason the driver (or DriverOpen) gave.
  DeleteResult DeleteViaDriver(std::string_view path,
                               std::optional<platform::FileIdentity> identity = std::nullopt);
  // Closes the device, stops and deletes the service (whether this run made it or not) and lets the
  // service manager object go. Results are not looked at.
  void DriverClose();

  [[nodiscard]] StartResult StartResultCode() const { return startResult_; }
  [[nodiscard]] bool DeviceOpen() const { return device_.has_value(); }
  [[nodiscard]] const platform::DriveMap& Drives() const { return drives_; }

 private:
  std::filesystem::path programDir_;
  platform::DriveMap drives_;
  std::filesystem::path runtimeDir_;
  std::unique_ptr<DriverServiceManager> serviceMan_;
  StartResult startResult_ = StartResult::NoService;
  // Why the helper could not be started (the administrator refused, say); empty when it was or when no
  // start was tried.
  std::string startFailure_;
  std::optional<platform::DeviceHandle> device_;
  // The started service's lifeline: while it is held the service may run.
  platform::UniqueFd lifeline_;
  // The paths DriverOpen could not give the service, with the reason.
  std::map<std::string, std::string, std::less<>> leftOut_;
  bool closed_ = false;
};

// Whether a file (anything but a directory, a symbolic link itself included) stands at a Windows-form
// path, by the same name rules the driver deletes by: the exact name first, else the one name equal
// ignoring case. With `identity`, whether that file is the one identified.
bool FileStillThere(const platform::DriveMap& drives, std::string_view path,
                    std::optional<platform::FileIdentity> identity = std::nullopt);

}  // namespace pexa::scanner
