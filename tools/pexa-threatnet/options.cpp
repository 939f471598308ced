#include "tools/pexa-threatnet/options.h"

namespace pexa::cli {

std::optional<ThreatNetOptions> ParseThreatNetOptions(const std::vector<std::string>& args,
                                                      std::filesystem::path defaultProgramDir) {
  ThreatNetOptions options;
  options.programDir = std::move(defaultProgramDir);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program-dir" && i + 1 < args.size()) {
      options.programDir = args[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace pexa::cli
