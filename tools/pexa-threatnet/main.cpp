// pexa-threatnet: one Threat Net run without a window, with the lists and drive map of the program
// directory. Each suspicious file is printed as soon as it is found.

#include <iostream>

#include "common/escaped_field.h"
#include "console/engine/threat_net.h"
#include "platform/drive_map.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-threatnet/options.h"

namespace {

int Run(const pexa::cli::ThreatNetOptions& options) {
  const pexa::console::ThreatNetSource source = pexa::console::ReadThreatNetSource(options.programDir);
  const auto drives = pexa::platform::DriveMap::ForProgram(options.programDir);
  bool found = false;
  pexa::console::ThreatNetHooks hooks;
  hooks.found = [&found](const std::string& path, bool deleted,
                         const pexa::platform::FileIdentity& /*examined*/) {
    found = true;
    std::cout << "SUSPICIOUS\t" << pexa::common::EscapedField(path) << (deleted ? "\tdeleted" : "") << "\n"
              << std::flush;
  };
  // Nothing stops it but the end of the process.
  (void)pexa::console::ThreatNetRun(source, drives, hooks).Run();
  return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-threatnet", .usage = pexa::cli::kThreatNetUsage},
                            pexa::cli::ParseThreatNetOptions, Run);
}
