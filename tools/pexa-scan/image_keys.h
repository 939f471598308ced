#pragma once
// The BitLocker keys of a run that scans a disk image: the files the key options name, read into keys
// that wipe themselves, or, when none is named and standard input is a terminal, asked for there with
// the echo off. A key never comes from the command line itself.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/disk_image/bitlocker_key.h"
#include "common/result.h"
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

// The keys in the files named; the error names the file and what is wrong with it, never its content.
common::Result<std::vector<disk_image::BitLockerKey>> ReadImageKeys(const ImageKeyFiles& files);

// Asks on the terminal for the key of each BitLocker partition of `image` (a recovery password or a
// password, told apart by their form); nothing is echoed. Empty when standard input is not a terminal.
disk_image::KeyPrompt TerminalKeyPrompt(const std::filesystem::path& image);

}  // namespace pexa::cli
