#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scanner/engine/job_state.h"

namespace pexa::cli {

struct Options {
  std::filesystem::path programDir;
  scanner::ScanSpeed speed = scanner::ScanSpeed::HighSpeed;
  std::optional<std::filesystem::path> digestsFile;
  std::vector<std::string> targets;  // Windows-form folders
  std::optional<std::string> mode;   // the scanner's argument: "a" Quick, "b" Custom, anything else Full
  bool remove = false;               // remove every threat found, as the window's "Remove" does
  std::vector<std::pair<char, std::filesystem::path>> drives;  // --drive: the drive map, given
  bool listDrives = false;                                     // --drives: print the map and end
  std::optional<std::filesystem::path> unreadableFile;         // --unreadable: what could not be read
  std::optional<std::filesystem::path> reportFile;             // --report: JSON Lines as the scan goes
  enum class Mount { None, ReadOnly, ReadWrite } mount = Mount::None;  // --mount, --mount-rw
  std::optional<std::filesystem::path> image;  // --image: scan the drives of this disk image
};

inline constexpr const char* kUsage =
    "usage: pexa-scan [--program-dir DIR] [--drive LETTER=FOLDER]... [--speed high|normal|lower]\n"
    "                 [--digests FILE] [--unreadable FILE] [--report FILE] [--remove] [--target WINPATH]...\n"
    "                 [MODE]\n"
    "       pexa-scan [--program-dir DIR] [--mount|--mount-rw] [--drive LETTER=FOLDER]... --drives\n"
    "  MODE  a: Quick scan (the Windows folder), b: Custom scan (path.ls as it stands), anything else: Full "
    "scan\n"
    "  --target  scan these folders (repeatable) instead of a MODE\n"
    "  --drive   map a drive letter to a native folder (repeatable), e.g. --drive C=/mnt/win; without it\n"
    "            the drive map folder is used, or else the Windows file systems mounted below /media,\n"
    "            /mnt and /run/media (the one holding Windows is C:)\n"
    "  --drives  print the drive map (letter, folder, type, read-only or read-write) and end\n"
    "  --mount   first mount, read-only, every Windows partition the disk service (UDisks2) knows and\n"
    "            has not mounted, as a file manager does; --mount-rw mounts them read-write, for removal\n"
    "  --unreadable  write each file and folder that could not be read, with the reason, to FILE\n"
    "  --report  write a JSON Lines report to FILE as the scan goes: one record per threat, suspicious\n"
    "            file and file not read, then the summary, last (see docs/report.schema.json)\n"
    "  --remove  after the scan, delete every threat through the force-delete helper PexaScan.sys and "
    "record\n"
    "            each removed one in his.log (which must exist); prints\n"
    "            REMOVED<TAB>name<TAB>path<TAB>gone, or REMOVED<TAB>name<TAB>path<TAB>still "
    "there<TAB>reason\n"
    "            for a file still at the path afterwards. The helper runs as root: run as an ordinary\n"
    "            user, it is started through pkexec, which asks polkit (and so the administrator); a\n"
    "            refusal leaves every file where it is, with the refusal as the reason.\n";

// Nothing when the command line is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
