#include "tools/pexa-update/options.h"

#include "console/engine/state_files.h"

namespace pexa::cli {

std::optional<UpdateOptions> ParseUpdateOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir) {
  UpdateOptions options;
  options.programDir = std::move(defaultProgramDir);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--program-dir" && hasValue) {
      options.programDir = args[++i];
    } else if (arg == "--timeout" && hasValue) {
      const std::optional<long long> seconds = console::WholeNumber(args[++i]);
      if (!seconds || *seconds < 1 || *seconds > 3600) {
        return std::nullopt;
      }
      options.timeout = std::chrono::seconds(*seconds);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace pexa::cli
