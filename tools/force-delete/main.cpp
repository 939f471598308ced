// PexaScan.sys: the force-delete helper. The service manager starts it as root with the service name and
// the scanner's drive map as its arguments (through pkexec, with the user's runtime folder before them,
// when the scanner runs as an ordinary user); it claims the service's run lock, offers the device in the
// runtime folder, reports itself ready and serves delete requests until it is stopped (SIGTERM).

#include <iostream>
#include <string>

#include "common/delete_request_format.h"
#include "platform/device_socket.h"
#include "platform/drive_map.h"
#include "platform/program_directory.h"
#include "platform/service_control.h"
#include "tools/force-delete/delete_request.h"

namespace {

// The map the scanner gave, one "C=/native/folder" per argument, else (started by hand) the one of the
// installation this binary belongs to.
std::optional<pexa::platform::DriveMap> DrivesOf(const pexa::platform::ServiceCommandLine& commandLine) {
  if (commandLine.arguments.empty()) {
    return pexa::platform::DriveMap::ForProgram(pexa::platform::ProgramDirectory());
  }
  std::string description;
  for (const std::string& drive : commandLine.arguments) {
    description += drive + "\n";
  }
  return pexa::platform::DriveMap::FromDescription(description);
}

}  // namespace

int main(int argc, char** argv) {
  const auto commandLine = pexa::platform::ParseServiceCommandLine(argc, argv);
  const auto drives = commandLine ? DrivesOf(*commandLine) : std::nullopt;
  if (!commandLine || !drives) {
    std::cerr << "usage: PexaScan.sys [--for-user FOLDER] SERVICE-NAME [C=/FOLDER...]  (started by the "
                 "scanner's service manager, as root)\n";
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
  service->ReportReady();
  device->Serve([&drives](const pexa::platform::DeviceRequest& request) {
    return pexa::forcedelete::HandleRequest(*drives, request);
  });
  return 0;
}
