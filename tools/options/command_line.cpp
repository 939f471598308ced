#include "tools/options/command_line.h"

#include <algorithm>
#include <utility>

namespace pexa::cli {

namespace {

bool IsOperand(const std::string& arg, Operands operands) {
  switch (operands) {
    case Operands::None:
      return false;
    case Operands::UnlessDoubleDashed:
      return !arg.starts_with("--");
    case Operands::UnlessDashed:
      return !arg.starts_with("-");
  }
  return false;
}

}  // namespace

ToolOption Switch(std::string_view name, bool& flag) {
  // The option keeps a reference, so `flag` must outlive it.
  return {.name = name, .takesValue = false, .take = [&flag](const std::string&) {
            flag = true;
            return true;
          }};
}

ToolOption Valued(std::string_view name, std::function<bool(const std::string& value)> take) {
  return {.name = name, .takesValue = true, .take = std::move(take)};
}

std::optional<CommandLine> ReadCommandLine(const std::vector<std::string>& args,
                                           std::filesystem::path defaultProgramDir,
                                           const std::vector<ToolOption>& options, Operands operands) {
  CommandLine line{.programDir = std::move(defaultProgramDir), .operands = {}};
  const ToolOption programDir = Valued("--program-dir", [&line](const std::string& dir) {
    line.programDir = dir;
    return true;
  });
  const auto optionNamed = [&](const std::string& arg) -> const ToolOption* {
    if (arg == programDir.name) {
      return &programDir;
    }
    const auto found = std::ranges::find(options, std::string_view(arg), &ToolOption::name);
    return found == options.end() ? nullptr : &*found;
  };
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An operand is taken where the parser meets it: after "--", or as a word that is no option.
    if (onlyOperands) {  // NOLINT(bugprone-branch-clone)
      line.operands.push_back(arg);
    } else if (const ToolOption* option = optionNamed(arg)) {
      if (!option->takesValue) {
        option->take({});
      } else if (i + 1 == args.size() || !option->take(args[++i])) {
        return std::nullopt;
      }
    } else if (operands == Operands::UnlessDashed && arg == "--") {
      onlyOperands = true;
    } else if (IsOperand(arg, operands)) {
      line.operands.push_back(arg);
    } else {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace pexa::cli
