#pragma once
// One request to the force-delete device: a Windows-form path, zero-terminated at the start of the input
// buffer, whose file is to go.

#include "platform/device_socket.h"
#include "platform/drive_map.h"

namespace pexa::forcedelete {

// Carries out the request and answers with a short text: "deleted", "not found", or why it was refused
// or failed. Only the delete control code is served; a directory, a path on no mapped drive and a path
// without its terminating zero are refused, and a symbolic link is removed itself, its target untouched.
platform::DeviceBuffer HandleRequest(const platform::DriveMap& drives,
                                     const platform::DeviceRequest& request);

}  // namespace pexa::forcedelete
