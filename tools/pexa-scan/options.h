#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scanner/engine/job_state.h"

namespace pexa::cli {

struct Options {
  std::filesystem::path programDir;
  engine::ScanSpeed speed = engine::ScanSpeed::HighSpeed;
  std::optional<std::filesystem::path> digestsFile;
  std::vector<std::string> targets;  // Windows-form folders
  std::optional<std::string> mode;   // the scanner's argument: "a" Quick, "b" Custom, anything else Full
  bool remove = false;               // remove every threat found, as the window's "Remove" does
};

inline constexpr const char* kUsage =
    "usage: pexa-scan [--program-dir DIR] [--speed high|normal|lower] [--digests FILE] [--remove] [--target "
    "WINPATH]... [MODE]\n"
    "  MODE  a: Quick scan (the Windows folder), b: Custom scan (path.ls as it stands), anything else: Full "
    "scan\n"
    "  --target  scan these folders (repeatable) instead of a MODE\n"
    "  --remove  after the scan, delete every threat through the force-delete helper PexaScan.sys and "
    "record\n"
    "            each in his.log (which must exist); prints REMOVED<TAB>name<TAB>path<TAB>gone|still there,\n"
    "            the last field telling whether a file is still at the path afterwards. Removal needs root:\n"
    "            without root rights the helper cannot be started and every file stays (\"still there\").\n";

// Nothing when the command line is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
