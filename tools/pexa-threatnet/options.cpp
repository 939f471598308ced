/*
 * Parses the command line into ThreatNetOptions, with --report as the one option of its own and no
 * operands allowed.
 */
#include "tools/pexa-threatnet/options.h"

#include "tools/options/command_line.h"

namespace pexa::cli {

std::optional<ThreatNetOptions> ParseThreatNetOptions(const std::vector<std::string>& args,
                                                      std::filesystem::path defaultProgramDir) {
  ThreatNetOptions options;
  const std::vector<ToolOption> known = {
      Valued("--report",
             [&options](const std::string& file) {
               // Runs inside ReadCommandLine and writes straight into the local options, which
               // therefore must be declared before the list.
               options.reportFile = file;
               return true;
             }),
  };
  std::optional<CommandLine> line =
      ReadCommandLine(args, std::move(defaultProgramDir), known, Operands::None);
  if (!line) {
    return std::nullopt;
  }
  options.programDir = std::move(line->programDir);
  return options;
}

}  // namespace pexa::cli
