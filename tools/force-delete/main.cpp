// PexaScan.sys: the force-delete helper. The service manager starts it with the service name as its
// argument; it claims the service's run lock, offers the device in the runtime folder, reports itself
// ready and serves delete requests from root peers until it is stopped (SIGTERM).

#include <iostream>
#include <string>

#include "common/delete_request_format.h"
#include "platform/device_socket.h"
#include "platform/drive_map.h"
#include "platform/program_directory.h"
#include "platform/service_control.h"
#include "tools/force-delete/delete_request.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: PexaScan.sys SERVICE-NAME  (started by the scanner's service manager, as root)\n";
    return 2;
  }
  auto service = pexa::platform::ServiceProcess::Claim(argv[1]);
  if (!service) {
    return 1;  // not root, an untrusted runtime folder, or the service runs already
  }
  auto device = pexa::platform::DeviceServer::Create(service->Folder(), pexa::deleterequest::kDeviceName);
  if (!device) {
    return 1;
  }
  // The drive map of the installation this binary belongs to: the scanner's own program directory.
  const auto drives = pexa::platform::DriveMap::ForProgram(pexa::platform::ProgramDirectory());
  service->ReportReady();
  device->Serve([&drives](const pexa::platform::DeviceRequest& request) {
    return pexa::forcedelete::HandleRequest(drives, request);
  });
  return 0;
}
