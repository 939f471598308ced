// Every command-line tool prints its usage on --help, and its man page describes the same options: the
// pages are rendered with groff as man shows them and compared with what the tools print.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

const char* const kTools[] = {"pexa-scan",      "pexa-update",  "pexa-submit",
                              "pexa-threatnet", "pexa-sigtool", "pexa-fleet"};

fs::path ManPage(const std::string& name) {
  return fs::path(PEXA_SOURCE_DIR) / "dist/man" / (name + ".1");
}

bool HaveGroff() {
  return RunCommand("command -v groff >/dev/null").status == 0;
}

// The page as man shows it on a terminal, without hyphenation and on lines long enough that no option
// is broken, so that every option can be found as one word; groff's warnings come first.
std::string Rendered(const fs::path& page) {
  const CommandResult result =
      RunCommand("groff -man -Tutf8 -ww -rHY=0 -rLL=400n -P-cbou " + ShellQuote(page.string()) + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option("--[a-z][a-z0-9-]*");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

// The text of the rendered sections that describe the command line (a heading stands at the start of
// its line, in capitals; examples and other sections are left out).
std::string CommandLineSections(const std::string& rendered) {
  static const std::set<std::string> wanted = {"SYNOPSIS", "OPTIONS", "COMMANDS"};
  std::string text;
  bool in = false;
  std::size_t start = 0;
  while (start < rendered.size()) {
    std::size_t end = rendered.find('\n', start);
    if (end == std::string::npos) {
      end = rendered.size();
    }
    const std::string line = rendered.substr(start, end - start);
    if (!line.empty() && line[0] != ' ') {
      in = wanted.contains(line);
    } else if (in) {
      text += line + "\n";
    }
    start = end + 1;
  }
  return text;
}

TEST(ToolUsage, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
  const fs::path programDir = PEXA_PROGRAM_DIR;
  for (const std::string tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string command = ShellQuote((programDir / tool).string()) + " --help";
    const CommandResult out = RunCommand(command + " 2>/dev/null");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output.rfind("usage: " + tool + " ", 0), 0u) << out.output;
    // The same text a wrong command line shows on standard error.
    const CommandResult wrong =
        RunCommand(ShellQuote((programDir / tool).string()) + " --no-such-option 2>&1");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.output, out.output);
    EXPECT_EQ(RunCommand(command + " 2>&1 >/dev/null").output, "");
  }
}

TEST(ToolUsage, EachManPageDescribesExactlyTheOptionsTheToolPrints) {
  if (!HaveGroff()) {
    GTEST_SKIP() << "groff is not installed (scripts/install-deps.sh --test installs it)";
  }
  const fs::path programDir = PEXA_PROGRAM_DIR;
  for (const std::string tool : kTools) {
    SCOPED_TRACE(tool);
    const std::set<std::string> printed =
        OptionsIn(RunCommand(ShellQuote((programDir / tool).string()) + " --help").output);
    ASSERT_FALSE(printed.empty());
    std::set<std::string> described = OptionsIn(CommandLineSections(Rendered(ManPage(tool))));
    // The two that every tool takes and the usage does not repeat.
    for (const char* own : {"--help", "--version"}) {
      EXPECT_EQ(described.erase(own), 1u) << own << " is missing from the man page";
    }
    EXPECT_EQ(described, printed);
  }
}

TEST(ManPages, EscapesRenderAsTheCharactersTheyStandFor) {
  if (!HaveGroff()) {
    GTEST_SKIP() << "groff is not installed (scripts/install-deps.sh --test installs it)";
  }
  for (const std::string page : {"pexa-scan", "pexa-update", "pexa-submit", "pexa-threatnet", "pexa-sigtool",
                                 "pexa-fleet", "pexa-vazazaruzir"}) {
    SCOPED_TRACE(page);
    const std::string rendered = Rendered(ManPage(page));
    // A backslash never stands apart from what it escapes, and groff had nothing to warn about.
    EXPECT_EQ(rendered.find("\\ "), std::string::npos) << rendered;
    EXPECT_EQ(rendered.find("warning"), std::string::npos) << rendered;
  }
  const std::string scan = Rendered(ManPage("pexa-scan"));
  for (const char* shown : {"as \\t, \\n and \\r", "a backslash as \\\\,", "as \\x and two hex digits",
                            "(C:\\\\Windows stands for C:\\Windows)", "such as C:\\Users;"}) {
    EXPECT_NE(scan.find(shown), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace pexa::test
