#include "tools/pexa-scan/image_key_options.h"

namespace pexa::cli {

namespace {

// Takes a key option's file once: a second one is a mistake, not a second key to try.
ToolOption KeyFileOption(std::string_view name, std::optional<std::filesystem::path>& file) {
  return Valued(name, [&file](const std::string& given) {
    if (file || given.empty()) {
      return false;
    }
    file = given;
    return true;
  });
}

}  // namespace

std::vector<ToolOption> ImageKeyOptions(ImageKeyFiles& files) {
  return {KeyFileOption("--recovery-key-file", files.recoveryKey),
          KeyFileOption("--password-file", files.password), KeyFileOption("--startup-key", files.startupKey)};
}

}  // namespace pexa::cli
