#pragma once
// Who is at the other end of a local socket: programs that listen on one for requests of the same user
// must not act for anybody else.

#include <optional>

namespace pexa::platform {

using UserId = unsigned int;

// The effective user id of this process.
UserId CurrentUserId();

// The effective user id of the process connected to a Unix-domain socket, as the kernel recorded it
// when the connection was made; nothing when it cannot be asked (not a Unix socket, already closed).
std::optional<UserId> PeerUserId(int socketDescriptor);

}  // namespace pexa::platform
