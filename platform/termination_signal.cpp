#include "platform/termination_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace pexa::platform {
namespace {

// The self-pipe: the handler may only do async-signal-safe work, so it writes one byte.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the handler's
std::array<int, 2> gPipe{-1, -1};

void OnTerminate(int /*signal*/) {
  // write() may change errno, which the interrupted code might be about to read.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

int Install() {
  // Non-blocking, so a full pipe cannot hang the handler and draining ends at an empty one.
  if (::pipe2(gPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0) {
    return -1;
  }
  return gPipe[0];
}

}  // namespace

int TerminationDescriptor() {
  static const int descriptor = Install();
  return descriptor;
}

void DrainTerminationDescriptor() {
  std::array<char, 64> bytes{};
  while (gPipe[0] >= 0 && ::read(gPipe[0], bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace pexa::platform
