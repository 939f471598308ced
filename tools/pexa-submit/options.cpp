/*
 * Reads pexa-submit's arguments into a SubmitOptions: the callback stores the contact text during
 * the read, and the operands become the files to send, in the order given.
 */
#include "tools/pexa-submit/options.h"

#include "tools/options/command_line.h"

namespace pexa::cli {

std::optional<SubmitOptions> ParseSubmitOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir) {
  SubmitOptions options;
  const std::vector<ToolOption> known = {
      Valued("--contact",
             [&options](const std::string& text) {
               options.contact = text;
               return true;
             }),
  };
  // After "--" every argument is a file, even one that starts with "-".
  std::optional<CommandLine> line =
      ReadCommandLine(args, std::move(defaultProgramDir), known, Operands::UnlessDashed);
  // At least one file is required, so Run never gets an empty list.
  if (!line || line->operands.empty()) {
    return std::nullopt;
  }
  options.programDir = std::move(line->programDir);
  options.files = std::move(line->operands);
  return options;
}

}  // namespace pexa::cli
