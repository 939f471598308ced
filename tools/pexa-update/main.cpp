// pexa-update: the console's update run without a window, for cron jobs and tests. It shares the run with
// the "Update Manager" page and prints what the page would show.

#include <iostream>

#include "console/engine/update_run.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-update/options.h"

namespace {

using pexa::console::UpdateOutcome;

int Run(const pexa::cli::UpdateOptions& options) {
  pexa::console::UpdateSettings settings = pexa::console::ReadUpdateSettings(options.programDir);
  if (options.timeout) {
    settings.timeouts.connect = *options.timeout;
    settings.timeouts.stall = *options.timeout;
  }
  pexa::console::UpdateHooks hooks;
  hooks.rowAdded = [](const std::string& caption) { std::cout << "NEW\t" << caption << "\n" << std::flush; };
  hooks.message = [](const pexa::console::UpdateMessage& message) {
    std::cout << "MESSAGE\t" << message.caption << "\t" << message.text << "\n" << std::flush;
  };
  hooks.failed = [](const std::string& reason) { std::cerr << "pexa-update: " << reason << "\n" << std::flush; };
  pexa::console::UpdateSession session;
  const UpdateOutcome outcome = pexa::console::CheckForUpdates(settings, session, hooks);
  switch (outcome) {
    case UpdateOutcome::InstallerStarted:
      std::cout << "INSTALLER\tstarted\n";
      return 0;
    case UpdateOutcome::Updated:
    case UpdateOutcome::NothingNew:
      return 0;
    case UpdateOutcome::InstallerRefused:
    case UpdateOutcome::Failed:
    case UpdateOutcome::Stopped:
      break;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-update", .usage = pexa::cli::kUpdateUsage},
                            pexa::cli::ParseUpdateOptions, Run);
}
