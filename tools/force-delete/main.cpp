// PexaScan.sys: the force-delete helper. The service manager starts it as root with the service name
// and the files it is to remove, each as its Windows-form path and its native path (through pkexec, with
// the user's runtime folder before them, when the scanner runs as an ordinary user, so that the
// administrator's prompt shows exactly those files); it claims the service's run lock, offers the device
// in the runtime folder, reports itself ready and serves delete requests for those files until it is
// stopped (SIGTERM) or the scanner that started it is gone.

#include <iostream>
#include <string>

#include "common/delete_request_format.h"
#include "platform/device_socket.h"
#include "platform/mount_table.h"
#include "platform/service_process.h"
#include "platform/user_homes.h"
#include "tools/force-delete/delete_request.h"
#include "tools/force-delete/removal_policy.h"

int main(int argc, char** argv) {
  const auto commandLine = pexa::platform::ParseServiceCommandLine(argc, argv);
  const auto agreed = commandLine ? pexa::forcedelete::AgreedFilesOf(commandLine->arguments) : std::nullopt;
  if (!commandLine || !agreed) {
    std::cerr
        << "usage: PexaScan.sys [--for-user FOLDER] SERVICE-NAME [WINDOWS-PATH NATIVE-PATH]...  (started "
           "by the scanner's service manager, as root, for the files to remove)\n";
    return 2;
  }
  std::string failure;
  auto service = pexa::platform::ServiceProcess::Claim(*commandLine, failure);
  if (!service) {
    std::cerr << "PexaScan.sys: " << failure << "\n";
    return 1;
  }
  auto device = pexa::platform::DeviceServer::Create(service->Folder(), pexa::deleterequest::kDeviceName,
                                                     service->ServedUser());
  if (!device) {
    std::cerr << "PexaScan.sys: the device cannot be made in " << service->Folder().string() << "\n";
    return 1;
  }
  const unsigned servedUser = service->ServedUser().value_or(0);
  const auto otherHomes = pexa::platform::HomeFoldersOfOthers(servedUser);
  if (!otherHomes) {
    std::cerr << "PexaScan.sys: the user database cannot be read, so other users' homes are not known\n";
    return 1;
  }
  const pexa::platform::UniqueFd lifeline = service->TakeLifeline();
  service->ReportReady();
  device->Serve(
      [&](const pexa::platform::DeviceRequest& request) {
        // Read for each request: a drive may be mounted or unmounted while the helper runs.
        const pexa::forcedelete::Machine machine{pexa::platform::ReadMountInfo(), servedUser, *otherHomes,
                                                 pexa::platform::BootSectorFileSystem};
        return pexa::forcedelete::HandleRequest(*agreed, machine, request);
      },
      lifeline.Get());
  return 0;
}
