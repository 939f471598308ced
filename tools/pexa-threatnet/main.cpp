// pexa-threatnet: one Threat Net run without a window, with the lists and drive map of the program
// directory. Each suspicious file is printed as soon as it is found, and written into the report when
// one is asked for.

#include <iostream>

#include "common/escaped_field.h"
#include "common/report_file.h"
#include "console/engine/threat_net.h"
#include "console/engine/threat_net_report.h"
#include "platform/drive_map.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-threatnet/options.h"

namespace {

int Run(const pexa::cli::ThreatNetOptions& options) {
  std::optional<pexa::console::ThreatNetReport> report;
  if (options.reportFile) {
    auto created = pexa::common::ReportFile::Create(*options.reportFile);
    if (!created) {
      std::cerr << "pexa-threatnet: " << created.Failure().text << "\n";
      return 2;  // before anything is examined
    }
    report.emplace(std::move(created).Value());
  }
  const auto drives = pexa::platform::DriveMap::ForProgram(options.programDir);
  bool found = false;
  pexa::console::ThreatNetHooks hooks;
  hooks.found = [&found, &report](const std::string& path, bool deleted,
                                  const pexa::platform::FileIdentity& /*examined*/) {
    found = true;
    std::cout << "SUSPICIOUS\t" << pexa::common::EscapedField(path) << (deleted ? "\tdeleted" : "") << "\n"
              << std::flush;
    if (report) {
      report->Found(path, deleted);
    }
  };
  hooks.unreadable = [&report](const std::string& path, const std::string& reason) {
    if (report) {
      report->Unreadable(path, reason);
    }
  };
  auto run = pexa::console::ThreatNetRun::Open(options.programDir, drives, hooks);
  if (!run) {
    std::cerr << "pexa-threatnet: " << run.Failure().text << "\n";
    if (report) {
      report->End(pexa::console::ThreatNetPhase::Failed, 0, run.Failure().text);
    }
    return 2;
  }
  // Nothing stops it but the end of the process.
  (void)(*run)->Run();
  if (report) {
    report->End((*run)->Phase(), (*run)->FilesExamined());
    if (const auto& failure = report->Failure()) {
      std::cerr << "pexa-threatnet: " << failure->text << "\n";
      return 2;
    }
  }
  return found ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-threatnet", .usage = pexa::cli::kThreatNetUsage},
                            pexa::cli::ParseThreatNetOptions, Run);
}
