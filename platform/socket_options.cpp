#include "platform/socket_options.h"

#include <sys/socket.h>

namespace pexa::platform {

void HintSendBuffer(int socket, int bytes) {
  ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace pexa::platform
