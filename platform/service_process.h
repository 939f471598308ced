#pragma once
// The service's own side, used by a service binary (the root helper): claims the run lock, so the
// manager sees the service running, and reports readiness to the manager that started it.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/service_protocol.h"

namespace pexa::platform {

class ServiceProcess {
 public:
  // Nothing, with the reason in `failure`, when the process is not root, the runtime folder is not
  // usable or another process of the service runs already. Started for a user (pkexec), the folder must
  // be that user's own (owner-only); the process then lets that user signal it.
  static std::optional<ServiceProcess> Claim(const ServiceCommandLine& commandLine, std::string& failure);

  // Where the service's device goes; while this object lives, a path through a descriptor held open.
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  // The ordinary user the service was started for, besides root; nothing when root started it.
  [[nodiscard]] std::optional<unsigned> ServedUser() const { return servedUser_; }
  // The service's end of its lifeline (see ServiceStart), taken from the standard input when it was
  // started --tied; invalid otherwise. Once it reads as closed the service should end.
  [[nodiscard]] UniqueFd TakeLifeline() const;
  // Tells the starting manager that the service is up; call once its device exists.
  void ReportReady();

 private:
  ServiceProcess(std::filesystem::path folder, UniqueFd folderFd, UniqueFd runLock,
                 std::optional<unsigned> servedUser, bool tied)
      : folder_(std::move(folder)),
        folderFd_(std::move(folderFd)),
        runLock_(std::move(runLock)),
        servedUser_(servedUser),
        tied_(tied) {}

  std::filesystem::path folder_;
  UniqueFd folderFd_;
  UniqueFd runLock_;
  std::optional<unsigned> servedUser_;
  bool tied_;
};

}  // namespace pexa::platform
