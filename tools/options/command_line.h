#pragma once
// The option loop the command-line tools share. Every tool takes --program-dir DIR (the installation
// whose vendor.ini, lists and drive map it uses); each names its other options and which of the
// remaining arguments it takes as operands.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::cli {

// One option of a tool. An option with a value takes the argument after it, whatever that looks like;
// `take` says whether the value is right (a switch's `take` is handed an empty value).
struct ToolOption {
  std::string_view name;
  bool takesValue = false;
  std::function<bool(const std::string& value)> take;
};

// An option on its own that sets `flag`.
ToolOption Switch(std::string_view name, bool& flag);
// An option followed by its value.
ToolOption Valued(std::string_view name, std::function<bool(const std::string& value)> take);

// Which arguments that name no option a tool takes as operands (a mode, files); any other is wrong.
enum class Operands {
  None,                // none: every argument is an option
  UnlessDoubleDashed,  // those that do not start with "--"
  UnlessDashed,        // those that do not start with "-", and every argument after a lone "--"
};

struct CommandLine {
  std::filesystem::path programDir;
  std::vector<std::string> operands;  // in the order given
};

// Nothing when the command line is wrong: an unknown option, an option without its value or with a
// value `take` refuses, an argument the tool takes no operand for. Options may come in any order and
// more than once; the last --program-dir counts.
std::optional<CommandLine> ReadCommandLine(const std::vector<std::string>& args,
                                           std::filesystem::path defaultProgramDir,
                                           const std::vector<ToolOption>& options, Operands operands);

}  // namespace pexa::cli
