#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pexa::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The write end of the live bridge's pipe; the handler may only do async-signal-safe work.
std::atomic<int> gWriteEnd{-1};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnStopSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(gWriteEnd.load(), &byte, 1);
  errno = saved;
}

}  // namespace

StopOnSignals::StopOnSignals() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    return;
  }
  gWriteEnd = pipe_[1];
  // Each byte is a signal's number; a 0 byte is the destructor asking the bridge to end.
  bridge_ = std::thread([this] {
    unsigned char byte = 0;
    while (true) {
      const ssize_t got = ::read(pipe_[0], &byte, 1);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got != 1 || byte == 0) {
        return;
      }
      int none = 0;
      signal_.compare_exchange_strong(none, byte);
      source_.request_stop();
    }
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) {
    ::sigaction(signal, &action, nullptr);
  }
}

StopOnSignals::~StopOnSignals() {
  if (pipe_[1] < 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) {
    ::sigaction(signal, &action, nullptr);
  }
  const unsigned char end = 0;
  while (::write(pipe_[1], &end, 1) < 0 && errno == EINTR) {
  }
  bridge_.join();
  gWriteEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

}  // namespace pexa::platform
