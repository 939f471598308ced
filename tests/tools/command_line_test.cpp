// The option loop the command-line tools share, on its own: the rules every tool's command line follows,
// whichever options the tool names.

#include "tools/options/command_line.h"

#include <gtest/gtest.h>

namespace pexa::cli {
namespace {

using Args = std::vector<std::string>;

// A tool with one switch and one option whose value "bad" is refused; what they were given.
struct Given {
  bool flag = false;
  std::vector<std::string> values;
};

std::optional<CommandLine> Read(const Args& args, Operands operands, Given& given) {
  const std::vector<ToolOption> options = {
      Switch("--flag", given.flag),
      Valued("--value",
             [&given](const std::string& value) {
               given.values.push_back(value);
               return value != "bad";
             }),
  };
  return ReadCommandLine(args, "/default", options, operands);
}

TEST(ToolCommandLine, ProgramDirAndOperands) {
  const struct {
    Args args;
    Operands operands;
    std::optional<std::string> programDir;  // nothing: the command line is wrong
    Args operandsTaken;
  } cases[] = {
      {{}, Operands::None, "/default", {}},
      {{"--program-dir", "/one"}, Operands::None, "/one", {}},
      {{"--program-dir", "/one", "--program-dir", "/two"}, Operands::None, "/two", {}},
      {{"--program-dir"}, Operands::None, std::nullopt, {}},
      {{"--program-dir", "/one", "--program-dir"}, Operands::None, std::nullopt, {}},
      // A value is the next argument whatever it looks like.
      {{"--program-dir", "--flag"}, Operands::None, "--flag", {}},
      {{"--program-dir", "-"}, Operands::None, "-", {}},
      {{"--bogus"}, Operands::None, std::nullopt, {}},
      {{"a"}, Operands::None, std::nullopt, {}},
      {{"--"}, Operands::None, std::nullopt, {}},
      {{"-x"}, Operands::None, std::nullopt, {}},
      {{"a", "-x", "--program-dir", "/one", "b"}, Operands::UnlessDoubleDashed, "/one", {"a", "-x", "b"}},
      {{"--bogus", "a"}, Operands::UnlessDoubleDashed, std::nullopt, {}},
      {{"--", "a"}, Operands::UnlessDoubleDashed, std::nullopt, {}},
      {{"a", "--program-dir", "/one", "b"}, Operands::UnlessDashed, "/one", {"a", "b"}},
      {{"-x"}, Operands::UnlessDashed, std::nullopt, {}},
      {{"--bogus"}, Operands::UnlessDashed, std::nullopt, {}},
      // After a lone "--" everything is an operand, even an option's name.
      {{"a", "--", "-x", "--program-dir", "/one", "--"},
       Operands::UnlessDashed,
       "/default",
       {"a", "-x", "--program-dir", "/one", "--"}},
  };
  for (const auto& c : cases) {
    Given given;
    const std::optional<CommandLine> line = Read(c.args, c.operands, given);
    const std::string shown =
        ::testing::PrintToString(c.args) + " with rule " + std::to_string(static_cast<int>(c.operands));
    ASSERT_EQ(line.has_value(), c.programDir.has_value()) << shown;
    if (line) {
      EXPECT_EQ(line->programDir, *c.programDir) << shown;
      EXPECT_EQ(line->operands, c.operandsTaken) << shown;
    }
  }
}

TEST(ToolCommandLine, ToolOptions) {
  const struct {
    Args args;
    bool right;
    bool flag;
    Args values;  // as `take` was handed them
  } cases[] = {
      {{"--flag"}, true, true, {}},
      {{"--value", "1", "--flag", "--value", "2"}, true, true, {"1", "2"}},
      {{"--value", "--flag"}, true, false, {"--flag"}},
      {{"--value", ""}, true, false, {""}},
      {{"--value"}, false, false, {}},
      {{"--value", "bad", "--flag"}, false, false, {"bad"}},  // the first wrong argument ends the reading
      {{"--flag=1"}, false, false, {}},
      {{"--value=1"}, false, false, {}},
  };
  for (const auto& c : cases) {
    Given given;
    const std::optional<CommandLine> line = Read(c.args, Operands::None, given);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.has_value(), c.right) << shown;
    EXPECT_EQ(given.flag, c.flag) << shown;
    EXPECT_EQ(given.values, c.values) << shown;
  }
}

}  // namespace
}  // namespace pexa::cli
