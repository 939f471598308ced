/*
 * Closes the owned descriptor when its handle is reassigned or destroyed, and turns error codes
 * into text.
 */
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace pexa::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Assigning a handle to itself would otherwise close the descriptor and then keep its stale
  // number.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd UniqueFd::Duplicate(int fd) {
  // A failed fcntl gives -1, which is already the invalid handle.
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string SystemErrorText(int error) {
  if (error == kNotRegularFile) {
    return "Not a regular file (a FIFO, socket or device is not read)";
  }
  if (error == kLinkLeadsOut) {
    return "A symbolic link on the way leads out of the drive";
  }
  if (error == kLinkNotFollowed) {
    return "A symbolic link on the way is not followed here";
  }
  return std::generic_category().message(error);
}

}  // namespace pexa::platform
