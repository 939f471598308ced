/*
 * Holds what a pexa-threatnet command line can set, together with the usage text and the parser
 * that fills the options.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::cli {

struct ThreatNetOptions {
  std::filesystem::path programDir;
  // When absent, no report is written. When set, the file is created before the run opens, so a
  // failure there ends the tool before any file is examined.
  std::optional<std::filesystem::path> reportFile;  // --report: JSON Lines as the run goes
};

// The exit codes promised here are the return values of Run in main.cpp and must change with them.
// A report failure outranks a finding: 2 is returned even when suspicious files were printed.
inline constexpr const char* kThreatNetUsage =
    "usage: pexa-threatnet [--program-dir DIR] [--report FILE]\n"
    "  One Threat Net run, as the console's \"Threat Net\" page makes it: the modules of the running\n"
    "  processes on the Windows drive, the drivers folder tree and the temporary folder. Prints\n"
    "  SUSPICIOUS<TAB>path for every file the vendor does not know yet; exit 0 when none was found, 1 when\n"
    "  some were, 2 when a list could not be read, the report could not be written or the command line\n"
    "  is wrong.\n"
    "  --report  write a JSON Lines report to FILE as the run goes: one record per suspicious file and\n"
    "            file not read, then the summary, last (see docs/report.schema.json)\n";

// Nothing when the command line is wrong.
std::optional<ThreatNetOptions> ParseThreatNetOptions(const std::vector<std::string>& args,
                                                      std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
