#pragma once
// The options that name the BitLocker keys of a run that scans a disk image: files, never a key on the
// command line itself.

#include <filesystem>
#include <optional>
#include <vector>

#include "tools/options/command_line.h"

namespace pexa::cli {

struct ImageKeyFiles {
  std::optional<std::filesystem::path> recoveryKey;  // --recovery-key-file
  std::optional<std::filesystem::path> password;     // --password-file
  std::optional<std::filesystem::path> startupKey;   // --startup-key (.BEK)

  [[nodiscard]] bool Any() const { return recoveryKey || password || startupKey; }
};

// --recovery-key-file, --password-file and --startup-key, each taken once.
std::vector<ToolOption> ImageKeyOptions(ImageKeyFiles& files);

}  // namespace pexa::cli
