#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::cli {

struct SubmitOptions {
  std::filesystem::path programDir;
  std::string contact = "@";       // as the page's box starts: adds nothing to the archive name
  std::vector<std::string> files;  // native paths, or Windows-form paths on a mapped drive
};

inline constexpr const char* kSubmitUsage =
    "usage: pexa-submit [--program-dir DIR] [--contact TEXT] FILE...\n"
    "  Packs the files into one password-protected 7z archive and uploads it to the vendor's sample\n"
    "  server, as the console's \"Submit Sample\" page does. FILE is a native path or a Windows path on\n"
    "  a mapped drive (C:\\...). Prints SENT<TAB>archive name<TAB>bytes; exit 0 when sent, 2 otherwise.\n";

// Nothing when the command line is wrong.
std::optional<SubmitOptions> ParseSubmitOptions(const std::vector<std::string>& args,
                                                std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
