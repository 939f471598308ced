#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::cli {

struct UpdateOptions {
  std::filesystem::path programDir;
  // How long a connection may take to open and a transfer may stall; the network defaults when absent.
  std::optional<std::chrono::seconds> timeout;
  // A folder holding a published site (a USB stick) that this run updates from instead of
  // [Update] BaseUrl.
  std::optional<std::filesystem::path> from;
};

inline constexpr const char* kUpdateUsage =
    "usage: pexa-update [--program-dir DIR] [--timeout SECONDS] [--from SITE_DIR]\n"
    "  Runs the console's update run without a window: fetches the manifest from [Update] BaseUrl of\n"
    "  vendor.ini (or, with --from, from the published site in folder SITE_DIR, such as a USB stick)\n"
    "  and verifies it with [Update] PublisherKey, then every newer package (checked against\n"
    "  the size and SHA-256 the manifest gives, then unpacked) or the product installer (checked, then\n"
    "  started). Prints NEW<TAB>caption for each row the run adds,\n"
    "  MESSAGE<TAB>caption<TAB>text for each message the window would show, and INSTALLER<TAB>started\n"
    "  when it starts the installer. Exit 0 when the run ended with \"Update Successful!\",\n"
    "  \"No Updates Available!\" or a started installer; 2 otherwise, with the reason on standard error.\n";

// Nothing when the command line is wrong.
std::optional<UpdateOptions> ParseUpdateOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
