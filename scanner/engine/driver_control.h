#pragma once
// untIOCTL and the force-delete driver's life in the scanner: the driver service is installed and
// started at the first removal of a run, its device stays open for the rest of the run, and the owner's
// end (the window's destruction, the end of pexa-scan) closes the device, stops the service and deletes
// it, including a service an earlier run left behind.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The scanner-wide driver state. One object per owner; not copyable, used from one thread.
class DriverControl {
 public:
  DriverControl(std::filesystem::path programDir, platform::DriveMap drives,
                std::filesystem::path runtimeDir = platform::RuntimeDirectory());
  DriverControl(const DriverControl&) = delete;
  DriverControl& operator=(const DriverControl&) = delete;
  // DriverClose, unless the owner ran it already.
  ~DriverControl();

  // Makes the driver ready: installs the service when none exists, starts it only when this call
  // installed it and no start was tried yet, and opens the device when it is not open. Failures leave
  // the device closed and are not reported.
  void DriverOpen();
  // Sends `path` (zero-terminated, at the start of the input buffer) and the identity of the file found
  // there, when known, with `code` over the open device; the answer's text, or an empty text when no
  // device is open, the request does not fit the buffer or the request failed.
  std::string SendToDriver(std::string_view path, std::uint32_t code,
                           std::optional<platform::FileIdentity> identity = std::nullopt);
  // DriverOpen, the delete request, then whether the file is still there: the file the scan found
  // (`identity`) still at the path, or, when the driver did not delete, any file standing at the path;
  // and when it is, the reason the driver gave.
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
  bool closed_ = false;
};

// Whether a file (anything but a directory, a symbolic link itself included) stands at a Windows-form
// path, by the same name rules the driver deletes by: the exact name first, else the one name equal
// ignoring case. With `identity`, whether that file is the one identified.
bool FileStillThere(const platform::DriveMap& drives, std::string_view path,
                    std::optional<platform::FileIdentity> identity = std::nullopt);

}  // namespace pexa::scanner
