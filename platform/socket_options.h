#pragma once
// Options set on a socket another library made (libcurl hands its sockets to a callback).

namespace pexa::platform {

// Asks the system to keep at most about `bytes` unsent on `socket`: an upload's progress then follows
// what the peer took rather than what the kernel buffered. A hint; nothing fails when it is not taken.
void HintSendBuffer(int socket, int bytes);

}  // namespace pexa::platform
