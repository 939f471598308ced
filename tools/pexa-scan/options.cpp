/*
 * Turns the arguments into Options. A table pairs each option with a flag or a callback that
 * writes straight into the local result, and ReadCommandLine works through it. The combinations
 * are checked only afterwards, because the flags have their values only then. Whatever is wrong,
 * the caller gets nothing rather than a half-filled Options.
 */
#include "tools/pexa-scan/options.h"

#include "tools/options/command_line.h"

namespace pexa::cli {

namespace {

// The match is exact and case-sensitive: "High" names no speed, and its option is then refused.
std::optional<scanner::ScanSpeed> SpeedNamed(const std::string& name) {
  if (name == "high") {
    return scanner::ScanSpeed::HighSpeed;
  }
  if (name == "normal") {
    return scanner::ScanSpeed::Normal;
  }
  if (name == "lower") {
    return scanner::ScanSpeed::Lower;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args,
                                    std::filesystem::path defaultProgramDir) {
  Options options;
  bool mountReadOnly = false;
  bool mountReadWrite = false;
  const std::vector<ToolOption> known = {
      Valued("--digests",
             [&options](const std::string& file) {
               options.digestsFile = file;
               return true;
             }),
      Switch("--remove", options.remove),
      Switch("--drives", options.listDrives),
      Switch("--mount", mountReadOnly),
      Switch("--mount-rw", mountReadWrite),
      Valued("--drive",
             [&options](const std::string& given) {
               // LETTER=FOLDER, the folder absolute.
               if (given.size() < 3 || given[1] != '=' || given[2] != '/') {
                 // "C=/" is the shortest form accepted; "CD=/mnt" fails because its second
                 // character is not "=". The length is tested first, since it guards the two index
                 // reads.
                 return false;
               }
               // "C=/mnt/win" is stored as 'C' and "/mnt/win". The letter itself is not checked
               // here: "1=/mnt" passes, and it is for RunDrives to refuse it.
               options.drives.emplace_back(given[0], given.substr(2));
               return true;
             }),
      Valued("--unreadable",
             [&options](const std::string& file) {
               options.unreadableFile = file;
               return true;
             }),
      Valued("--report",
             [&options](const std::string& file) {
               options.reportFile = file;
               return true;
             }),
      Valued("--image",
             [&options](const std::string& file) {
               options.image = file;
               return true;
             }),
      Valued("--target",
             [&options](const std::string& folder) {
               options.targets.push_back(folder);
               return true;
             }),
      Valued("--speed",
             [&options](const std::string& name) {
               const std::optional<scanner::ScanSpeed> speed = SpeedNamed(name);
               if (speed) {
                 options.speed = *speed;
               }
               return speed.has_value();
             }),
  };
  // The callbacks hold references to the options and the two mount flags, so these must outlive
  // the table.
  std::optional<CommandLine> line =
      ReadCommandLine(args, std::move(defaultProgramDir), known, Operands::UnlessDoubleDashed);
  if (mountReadOnly && mountReadWrite) {
    return std::nullopt;
  }
  options.mount = mountReadWrite  ? Options::Mount::ReadWrite
                  : mountReadOnly ? Options::Mount::ReadOnly
                                  : Options::Mount::None;
  // A failed parse skips this block and is caught by the next test, which checks the line before
  // reading it.
  if (line && options.listDrives) {
    // Only the map is asked for.
    if (!line->operands.empty() || !options.targets.empty() || options.remove || options.reportFile) {
      // A mode, a target, --remove and --report all belong to a scan, so none of them goes with
      // --drives.
      return std::nullopt;
    }
    options.programDir = std::move(line->programDir);
    return options;
  }
  // Exactly one of a mode and targets.
  if (!line || line->operands.size() > 1 || line->operands.empty() == options.targets.empty()) {
    // Comparing the two emptiness tests refuses both bad cases at once: neither a mode nor a
    // target gives true == true, both together give false == false. Two modes, as in "a b", fail
    // on the count.
    return std::nullopt;
  }
  options.programDir = std::move(line->programDir);
  if (!line->operands.empty()) {
    // With targets the mode stays unset, which differs from a mode given as an empty string.
    options.mode = line->operands.front();
  }
  return options;
}

}  // namespace pexa::cli
