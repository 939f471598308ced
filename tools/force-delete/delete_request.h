#pragma once
// One request to the force-delete device: a Windows-form path whose file is to go, and, when the scanner
// sent it, the identity of the file it found there (see common/delete_request_format.h).

#include <span>

#include "platform/device_socket.h"
#include "tools/force-delete/removal_policy.h"

namespace pexa::forcedelete {

// Carries out the request and answers with a short text: "deleted", "not found", or why it was refused
// or failed. Only the delete control code is served, and only for a file the helper was started with:
// its native path is walked down from "/" by exact names, following no symbolic link, and the entry at
// its end goes only when WhyNotRemovable finds nothing against it. A directory and a path without its
// terminating zero are refused, a symbolic link is removed itself (its target untouched), and a file
// other than the one identified is left alone.
platform::DeviceBuffer HandleRequest(std::span<const AgreedFile> agreed, const Machine& machine,
                                     const platform::DeviceRequest& request);

}  // namespace pexa::forcedelete
