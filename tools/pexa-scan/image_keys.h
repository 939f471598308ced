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
#include "tools/pexa-scan/image_key_options.h"

namespace pexa::cli {

// The keys in the files named; the error names the file and what is wrong with it, never its content.
common::Result<std::vector<disk_image::BitLockerKey>> ReadImageKeys(const ImageKeyFiles& files);

// Asks on the terminal for the key of each BitLocker partition of `image` (a recovery password or a
// password, told apart by their form); nothing is echoed. Empty when standard input is not a terminal.
disk_image::KeyPrompt TerminalKeyPrompt(const std::filesystem::path& image);

}  // namespace pexa::cli
