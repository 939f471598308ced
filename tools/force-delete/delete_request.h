#pragma once
// One request to the force-delete device: a Windows-form path whose file is to go, and, when the scanner
// sent it, the identity of the file it found there (see common/delete_request_format.h).

#include "platform/device_socket.h"
#include "platform/drive_map.h"

namespace pexa::forcedelete {

// Carries out the request and answers with a short text: "deleted", "not found", or why it was refused
// or failed. Only the delete control code is served; a directory, a path on no mapped drive and a path
// without its terminating zero are refused, and a symbolic link is removed itself, its target untouched.
// Below the drive's folder no symbolic link is followed, a name that matches two entries only ignoring
// case is refused, and a file other than the one identified is left alone.
platform::DeviceBuffer HandleRequest(const platform::DriveMap& drives,
                                     const platform::DeviceRequest& request);

}  // namespace pexa::forcedelete
