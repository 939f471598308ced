/*
 * Parses the command line into UpdateOptions; a handler that returns false marks its value as
 * unusable, and a line that cannot be read gives nullopt.
 */
#include "tools/pexa-update/options.h"

#include "console/engine/state_files.h"
#include "tools/options/command_line.h"

namespace pexa::cli {

std::optional<UpdateOptions> ParseUpdateOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir) {
  UpdateOptions options;
  const std::vector<ToolOption> known = {
      Valued("--timeout",
             [&options](const std::string& text) {
               const std::optional<long long> seconds = console::WholeNumber(text);
               // The null test must come first, as the others dereference the number. 1 and 3600
               // are accepted, 0 and 3601 refused.
               if (!seconds || *seconds < 1 || *seconds > 3600) {
                 return false;
               }
               options.timeout = std::chrono::seconds(*seconds);
               return true;
             }),
      Valued("--from",
             [&options](const std::string& text) {
               if (text.empty()) {
                 return false;
               }
               // Fixed against the current folder now, since main turns it into a file URL: "site"
               // given in /media/usb becomes "/media/usb/site".
               options.from = std::filesystem::absolute(text);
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
