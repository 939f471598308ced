#include "tools/pexa-scan/options.h"

namespace pexa::cli {

std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::filesystem::path defaultProgramDir) {
  Options options;
  options.programDir = std::move(defaultProgramDir);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--program-dir" && hasValue) {
      options.programDir = args[++i];
    } else if (arg == "--digests" && hasValue) {
      options.digestsFile = args[++i];
    } else if (arg == "--remove") {
      options.remove = true;
    } else if (arg == "--target" && hasValue) {
      options.targets.push_back(args[++i]);
    } else if (arg == "--speed" && hasValue) {
      const std::string& speed = args[++i];
      if (speed == "high") {
        options.speed = engine::ScanSpeed::HighSpeed;
      } else if (speed == "normal") {
        options.speed = engine::ScanSpeed::Normal;
      } else if (speed == "lower") {
        options.speed = engine::ScanSpeed::Lower;
      } else {
        return std::nullopt;
      }
    } else if (arg.starts_with("--") || options.mode) {
      return std::nullopt;
    } else {
      options.mode = arg;
    }
  }
  if (options.mode.has_value() == !options.targets.empty()) {
    return std::nullopt;  // exactly one of a mode and targets
  }
  return options;
}

}  // namespace pexa::cli
