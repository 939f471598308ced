#pragma once

#include <string_view>

namespace pexa::sigtool {

inline constexpr std::string_view kUsage =
    "usage: pexa-sigtool [--program-dir DIR] COMMAND ...\n"
    "The keys and the database password are those of DIR/vendor.ini (default: the tool's own folder).\n"
    "commands:\n"
    "  encode FAMILY    scramble the lines of standard input (FAMILY: entry, liblist, threatname, "
    "threatnet)\n"
    "  decode FAMILY    unscramble the lines of standard input\n"
    "  pack [--encryption aes256|zipcrypt] IN.txt OUT.dat\n"
    "                   pack a list text into a zip archive protected by the database password\n"
    "  build [--encryption aes256|zipcrypt] SRC DIR\n"
    "                   build the whole database set into program directory DIR from the sources in SRC\n"
    "  add-file FILE NAME\n"
    "                   print the threats.txt line that names the sample FILE as threat NAME\n";

}  // namespace pexa::sigtool
