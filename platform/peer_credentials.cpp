/*
 * Gets user ids from the kernel, for this process and for a socket's peer.
 */
#include "platform/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace pexa::platform {

UserId CurrentUserId() {
  return ::geteuid();
}

std::optional<UserId> PeerUserId(int socketDescriptor) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // A short answer is refused too: a uid left at zero would read as root.
  if (socketDescriptor < 0 ||
      ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace pexa::platform
