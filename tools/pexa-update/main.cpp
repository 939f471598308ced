// pexa-update: the console's update run without a window, for cron jobs and tests. It shares the run with
// the "Update Manager" page and prints what the page would show.

#include <csignal>
#include <iostream>

#include "common/net/folder_fetch.h"
#include "console/engine/update_run.h"
#include "console/messages/update_messages.h"
#include "platform/stop_signals.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-update/options.h"

namespace {

using pexa::console::UpdateOutcome;

void Print(const pexa::console::UpdateMessage& message) {
  std::cout << "MESSAGE\t" << message.caption << "\t" << message.text << "\n" << std::flush;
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
  hooks.itemStarted = [](std::size_t item) {
    std::cout << "NEW\t" << pexa::console::ItemCaption(item) << "\n" << std::flush;
  };
  hooks.notice = [](pexa::console::UpdateNotice notice) { Print(pexa::console::MessageFor(notice)); };
  // Ctrl-C and SIGTERM end the run at its next step: a download is aborted, an unpacking removes what it
  // staged, and nothing is left half done.
  const pexa::platform::StopOnSignals interrupt;
  hooks.stop = interrupt.Token();
  hooks.wait = [stop = interrupt.Token()](pexa::common::BackgroundWork& work) {
    pexa::common::WaitHereUnless(work, stop);
  };
  pexa::console::UpdateSession session;
  const pexa::common::Result<UpdateOutcome> outcome =
      pexa::console::CheckForUpdates(settings, session, hooks);
  if (!outcome && !outcome.Stopped()) {
    std::cerr << "pexa-update: " << outcome.Failure().text << "\n" << std::flush;
  }
  if (const std::optional<pexa::console::UpdateMessage> end = pexa::console::EndMessage(outcome)) {
    Print(*end);
  }
  if (outcome.Stopped()) {
    std::cerr << "pexa-update: Update interrupted.\n";
    return 128 + (interrupt.Signal() != 0 ? interrupt.Signal() : SIGTERM);
  }
  if (!outcome) {
    return 2;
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
