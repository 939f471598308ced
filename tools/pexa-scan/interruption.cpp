#include "tools/pexa-scan/interruption.h"

#include <atomic>
#include <csignal>

namespace pexa::cli {
namespace {

// Set by the signal handler, so it cannot be anything but a global.
std::atomic<int> interruptedBy{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
}

}  // namespace

void RecordInterruptions() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

int InterruptingSignal() {
  return interruptedBy;
}

}  // namespace pexa::cli
