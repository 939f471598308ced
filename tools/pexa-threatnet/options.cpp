/*
 * Turns the argument list into the options of one run through the shared command-line reader, with
 * no tool options of its own and no operands; a line the reader refuses gives nothing.
 */
#include "tools/pexa-threatnet/options.h"

#include "tools/options/command_line.h"

namespace pexa::cli {

std::optional<ThreatNetOptions> ParseThreatNetOptions(const std::vector<std::string>& args,
                                                      std::filesystem::path defaultProgramDir) {
  std::optional<CommandLine> line = ReadCommandLine(args, std::move(defaultProgramDir), {}, Operands::None);
  if (!line) {
    return std::nullopt;
  }
  return ThreatNetOptions{.programDir = std::move(line->programDir)};
}

}  // namespace pexa::cli
