#pragma once
// SIGINT and SIGTERM (Ctrl-C, log-out, a service manager) turned into a stop request, so that a
// command-line tool stops its work the way a window does: through a std::stop_token. The handler only
// writes a byte; a thread of its own requests the stop outside the handler.

#include <atomic>
#include <stop_token>
#include <thread>

namespace pexa::platform {

// While it lives, SIGINT and SIGTERM request its stop; one at a time in a process. When the handlers
// cannot be installed the default action (ending the process) stays.
class StopOnSignals {
 public:
  StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
  ~StopOnSignals();

  [[nodiscard]] std::stop_token Token() const { return source_.get_token(); }
  // The first signal that arrived, 0 while none has.
  [[nodiscard]] int Signal() const { return signal_; }

 private:
  std::stop_source source_;
  std::atomic<int> signal_{0};
  int pipe_[2] = {-1, -1};
  std::thread bridge_;
};

}  // namespace pexa::platform
