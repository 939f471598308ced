/*
 * Holds the tool's help text as one compile-time constant, which Transcode prints to standard
 * error after its own message when the list family is unknown, before returning status 2.
 */
#pragma once

#include <string_view>

namespace pexa::sigtool {

// The adjacent literals join into a single string, so a line of output ends only where "\n" is
// written: the FAMILY list spans two literals but prints as one line. The names and defaults here
// are plain text that nothing ties to the code, so they must be changed together with it: the
// families with StartKey, the encryption names with ParseEncryption, and level 6 with
// kDefaultPackageLevel. The text ends with its own newline, so a caller needs to add none.
inline constexpr std::string_view kUsage =
    "usage: pexa-sigtool [--program-dir DIR] COMMAND ...\n"
    "The keys and the database password are those of DIR/vendor.ini (default: the tool's own folder);\n"
    "keygen, sign-manifest and pack-update need no vendor.ini.\n"
    "commands:\n"
    "  encode FAMILY    scramble the lines of standard input (FAMILY: entry, liblist, threatname, "
    "threatnet)\n"
    "  decode FAMILY    unscramble the lines of standard input\n"
    "  pack [--encryption aes256|zipcrypt] IN.txt OUT.dat\n"
    "                   pack a list text into a zip archive protected by the database password\n"
    "  build [--encryption aes256|zipcrypt] SRC DIR\n"
    "                   build the whole database set into program directory DIR from the sources in SRC\n"
    "  add-file FILE NAME\n"
    "                   print the threats.txt line that names the sample FILE as threat NAME\n"
    "  keygen PRIVATE_KEY_FILE\n"
    "                   make the publisher's Ed25519 key pair: the private key goes to a new file\n"
    "                   (owner-only, never overwritten), the public key for vendor.ini's\n"
    "                   [Update] PublisherKey is printed\n"
    "  sign-manifest PRIVATE_KEY_FILE SITE_DIR [--valid-days N] [--serial N] --versions V1,V2,V3,V4,V5\n"
    "                   write SITE_DIR/ver/up.txt: the five versions (database, heuristics, product,\n"
    "                   LibBase, Deepbase), the serial (default: the UTC time in seconds), the expiry\n"
    "                   (N days from now, default 30, at most 31: an installation refuses a manifest\n"
    "                   valid for longer), the size and SHA-256 of each update file under\n"
    "                   SITE_DIR/data and SITE_DIR/upsoft, signed with the private key\n"
    "  pack-update [--level 0-9] ARCHIVE.7z ITEM...\n"
    "                   write an update package (LZMA2, level 6 unless given); ITEM is FILE (stored\n"
    "                   under its bare name), --as NAME FILE, --symlink NAME TARGET or --folder NAME\n"
    "                   (names stored as given)\n";

}  // namespace pexa::sigtool
