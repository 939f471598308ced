// Every command-line tool names itself and the build's project version on --version, and does nothing
// else.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

// The output is compared whole, so a tool that printed a banner, a warning or a second line would
// fail here.
TEST(ToolVersion, EveryToolPrintsItsNameAndTheProjectVersion) {
  const std::filesystem::path programDir = PEXA_PROGRAM_DIR;
  for (const std::string tool :
       {"pexa-scan", "pexa-update", "pexa-submit", "pexa-threatnet", "pexa-sigtool"}) {
    SCOPED_TRACE(tool);
    // Standard error is merged into the captured output, so a stray message there breaks the exact
    // match below too.
    const CommandResult result = RunCommand(ShellQuote((programDir / tool).string()) + " --version 2>&1");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool + " " + PEXA_PROJECT_VERSION + "\n");
  }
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
