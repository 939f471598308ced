// pexa-update: the console's update run without a window, for cron jobs and tests. It shares the run with
// the "Update Manager" page and prints what the page would show.

#include <atomic>
#include <csignal>
#include <iostream>

#include "common/net/folder_fetch.h"
#include "console/engine/update_run.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-update/options.h"

namespace {

using pexa::console::UpdateOutcome;

// The signal that asked the run to end (SIGINT, SIGTERM), 0 while none has; set by the handler, so it
// cannot be anything but a global.
std::atomic<int> interruptedBy{0};       // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<bool> stopRequested{false};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
  stopRequested = true;
}

int Run(const pexa::cli::UpdateOptions& options) {
  pexa::console::UpdateSettings settings = pexa::console::ReadUpdateSettings(options.programDir);
  if (options.from) {
    // Once, from this folder: the manifest must still verify with the installation's publisher key.
    settings.baseUrl = pexa::net::FileUrlOf(*options.from);
  }
  if (options.timeout) {
    settings.timeouts.connect = *options.timeout;
    settings.timeouts.stall = *options.timeout;
  }
  pexa::console::UpdateHooks hooks;
  hooks.rowAdded = [](const std::string& caption) { std::cout << "NEW\t" << caption << "\n" << std::flush; };
  hooks.message = [](const pexa::console::UpdateMessage& message) {
    std::cout << "MESSAGE\t" << message.caption << "\t" << message.text << "\n" << std::flush;
  };
  hooks.failed = [](const std::string& reason) {
    std::cerr << "pexa-update: " << reason << "\n" << std::flush;
  };
  // Ctrl-C and SIGTERM end the run at its next step: a download is aborted, an unpacking removes what it
  // staged, and nothing is left half done.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  hooks.stop = &stopRequested;
  hooks.wait = [](pexa::common::BackgroundWork& work) { pexa::common::WaitHereUnless(work, &stopRequested); };
  pexa::console::UpdateSession session;
  const pexa::common::Result<UpdateOutcome> outcome =
      pexa::console::CheckForUpdates(settings, session, hooks);
  if (outcome.Stopped()) {
    std::cerr << "pexa-update: Update interrupted.\n";
    return 128 + (interruptedBy != 0 ? interruptedBy.load() : SIGTERM);
  }
  if (!outcome) {
    return 2;  // the reason went to the failure hook
  }
  if (*outcome == UpdateOutcome::InstallerStarted) {
    std::cout << "INSTALLER\tstarted\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-update", .usage = pexa::cli::kUpdateUsage},
                            pexa::cli::ParseUpdateOptions, Run);
}
