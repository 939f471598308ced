#include "tools/pexa-submit/options.h"

namespace pexa::cli {

std::optional<SubmitOptions> ParseSubmitOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir) {
  SubmitOptions options;
  options.programDir = std::move(defaultProgramDir);
  bool onlyFiles = false;  // after "--" every argument is a file, even one that starts with "-"
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (onlyFiles || !arg.starts_with("-")) {
      options.files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--program-dir" && hasValue) {
      options.programDir = args[++i];
    } else if (arg == "--contact" && hasValue) {
      options.contact = args[++i];
    } else {
      return std::nullopt;
    }
  }
  if (options.files.empty()) {
    return std::nullopt;
  }
  return options;
}

}  // namespace pexa::cli
