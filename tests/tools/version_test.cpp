// Every command-line tool names itself and the build's project version on --version, and does nothing
// else; the scanner also names its database set.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

TEST(ToolVersion, EveryToolPrintsItsNameAndTheProjectVersion) {
  const std::filesystem::path programDir = PEXA_PROGRAM_DIR;
  for (const std::string tool :
       {"pexa-scan", "pexa-update", "pexa-submit", "pexa-threatnet", "pexa-sigtool"}) {
    SCOPED_TRACE(tool);
    const CommandResult result = RunCommand(ShellQuote((programDir / tool).string()) + " --version 2>&1");
    EXPECT_EQ(result.status, 0);
    const std::string version = tool + " " + PEXA_PROJECT_VERSION + "\n";
    if (tool == "pexa-scan") {
      // The scanner goes on with the database set of its program directory.
      EXPECT_EQ(result.output.rfind(version + "database set of ", 0), 0u) << result.output;
    } else {
      EXPECT_EQ(result.output, version);
    }
  }
}

// pexa-scan --version says which set a program directory holds: when its threat keys were written and
// how many threat and suspicious keys it has; a set that does not load whole is said to be incomplete.
TEST(ToolVersion, TheScannerNamesTheDateAndSizeOfItsDatabaseSet) {
  const std::filesystem::path build = PEXA_PROGRAM_DIR;
  TempDir dir;
  const auto program = dir / "program";
  std::filesystem::create_directories(program);
  std::filesystem::copy_file(build / "vendor.ini", program / "vendor.ini");
  WriteFile(dir / "source/threats.txt", "0123456789AB,One\n123456789ABC,Two\n23456789ABCD,Three\n");
  WriteFile(dir / "source/threats-deep.txt", "3456789ABCDE,Deep\n");
  WriteFile(dir / "source/suspicious.txt", "456789ABCDEF\n56789ABCDEF0\n");
  const CommandResult built = RunCommand(
      ShellQuote((build / "pexa-sigtool").string()) + " --program-dir " + ShellQuote(program.string()) +
      " build " + ShellQuote((dir / "source").string()) + " " + ShellQuote(program.string()) + " 2>&1");
  ASSERT_EQ(built.status, 0) << built.output;
  // 2026-05-04 03:02:01 UTC
  std::filesystem::last_write_time(
      program / "data/lib71.dat",
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1777863721))));

  const std::string version = RunCommand(ShellQuote((build / "pexa-scan").string()) + " --program-dir " +
                                         ShellQuote(program.string()) + " --version 2>&1; echo $?")
                                  .output;
  EXPECT_EQ(version, std::string("pexa-scan ") + PEXA_PROJECT_VERSION +
                         "\ndatabase set of 2026-05-04 03:02:01 UTC: 4 threat keys, 2 suspicious keys, in " +
                         program.string() + "\n0\n");

  std::filesystem::remove(program / "data/lib73.dat");
  const std::string incomplete = RunCommand(ShellQuote((build / "pexa-scan").string()) + " --program-dir " +
                                            ShellQuote(program.string()) + " --version 2>&1; echo $?")
                                     .output;
  EXPECT_NE(incomplete.find("4 threat keys, 2 suspicious keys (incomplete)"), std::string::npos)
      << incomplete;
  EXPECT_NE(incomplete.find("lib73.dat"), std::string::npos) << incomplete;
  EXPECT_TRUE(incomplete.ends_with("\n2\n")) << incomplete;
}

// The package ships the demo drive's test file for a user to check an installation with; the shipped
// set names it.
TEST(ToolVersion, TheShippedTestFileIsFoundByTheShippedSet) {
  const std::filesystem::path build = PEXA_PROGRAM_DIR;
  TempDir dir;
  std::filesystem::copy_file(
      std::filesystem::path(PEXA_SOURCE_DIR) / "demo/drive/c/Windows/system32/pexatest.exe",
      dir / "pexa-test-file.exe");
  const CommandResult result = RunCommand(ShellQuote((build / "pexa-scan").string()) + " --drive C=" +
                                          ShellQuote(dir.Path().string()) + " --target 'C:\\' 2>/dev/null");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "THREAT\tPexa.TestFile.Demo\tC:\\\\pexa-test-file.exe\n");
}

// With a further argument, the tools must exit with status 2 and leave standard output empty;
// standard error is discarded, so its wording isn't checked.
TEST(ToolVersion, VersionAmongOtherArgumentsIsAWrongCommandLine) {
  const std::filesystem::path programDir = PEXA_PROGRAM_DIR;
  for (const std::string tool : {"pexa-scan", "pexa-sigtool"}) {
    SCOPED_TRACE(tool);
    const CommandResult result =
        RunCommand(ShellQuote((programDir / tool).string()) + " --version a 2>/dev/null");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
  }
}

}  // namespace
}  // namespace pexa::test
