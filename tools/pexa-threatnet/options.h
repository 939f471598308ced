/*
 * Holds the one setting of a Threat Net run, the program directory, together with the usage text
 * and the parser that fills the setting from the arguments or a default directory.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::cli {

struct ThreatNetOptions {
  std::filesystem::path programDir;
};

// Being inline, the constant can sit in a header that several source files include without a
// duplicate definition.
inline constexpr const char* kThreatNetUsage =
    "usage: pexa-threatnet [--program-dir DIR]\n"
    "  One Threat Net run, as the console's \"Threat Net\" page makes it: the modules of the running\n"
    "  processes on the Windows drive, the drivers folder tree and the temporary folder. Prints\n"
    "  SUSPICIOUS<TAB>path for every file the vendor does not know yet; exit 0 when none was found, 1 when\n"
    "  some were, 2 when a list could not be read or the command line is wrong.\n";

// Nothing when the command line is wrong.
std::optional<ThreatNetOptions> ParseThreatNetOptions(const std::vector<std::string>& args,
                                                      std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
