// pexa-threatnet: one Threat Net run without a window, with the lists and drive map of the program
// directory. Each suspicious file is printed as soon as it is found.

#include <atomic>
#include <exception>
#include <iostream>

#include "common/escaped_field.h"
#include "console/engine/threat_net.h"
#include "platform/drive_map.h"
#include "platform/process.h"
#include "tools/pexa-threatnet/options.h"

namespace {

int Run(const pexa::cli::ThreatNetOptions& options) {
  const pexa::console::ThreatNetSource source = pexa::console::ReadThreatNetSource(options.programDir);
  const auto drives = pexa::platform::DriveMap::ForProgram(options.programDir);
  const std::atomic<bool> running{true};
  bool found = false;
  pexa::console::ThreatNetHooks hooks;
  hooks.found = [&found](const std::string& path) {
    found = true;
    std::cout << "SUSPICIOUS\t" << pexa::EscapedField(path) << "\n" << std::flush;
  };
  pexa::console::ThreatNetRun(source, drives, running, hooks).Run();
  return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::optional<pexa::cli::ThreatNetOptions> options =
      pexa::cli::ParseThreatNetOptions(args, pexa::platform::ProgramDirectory());
  if (!options) {
    std::cerr << pexa::cli::kThreatNetUsage;
    return 2;
  }
  try {
    return Run(*options);
  } catch (const std::exception& error) {
    std::cerr << "pexa-threatnet: " << error.what() << "\n";
    return 2;
  }
}
