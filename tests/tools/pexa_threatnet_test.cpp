// pexa-threatnet as a black box: a program directory with its lists and drive map, a real process that
// maps a file of the Windows drive, what the program prints and how it exits.

#include <gtest/gtest.h>

#include "tests/console/threat_net_fixture.h"
#include "tests/support/mapping_process.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

class PexaThreatNetTest : public test::ThreatNetFixture {
 protected:
  test::CommandResult ThreatNet(const std::string& arguments = "") {
    return RunCommand(ShellQuote(std::string(PEXA_PROGRAM_DIR) + "/pexa-threatnet") + " --program-dir " +
                      ShellQuote(program_.string()) + " " + arguments + " 2>" +
                      ShellQuote((dir_ / "stderr").string()));
  }
  [[nodiscard]] std::string Errors() const { return test::ReadFile(dir_ / "stderr"); }
};

TEST_F(PexaThreatNetTest, PrintsEachSuspiciousFileEscapedAndExitsOne) {
  BuildLists();
  test::WriteFile(apps_ / "tab\there.dll", "MZ a module");
  test::WriteFile(apps_ / "gone.dll", "MZ a module removed after loading");
  test::WriteFile(drivers_ / "d.sys", "MZ a driver");
  // The helper maps its files downwards in memory: the later one comes first in the process's table.
  const test::MappingProcess process({apps_ / "gone.dll", apps_ / "tab\there.dll"});
  fs::remove(apps_ / "gone.dll");
  const auto run = ThreatNet();
  EXPECT_EQ(run.status, 1) << Errors();
  EXPECT_EQ(run.output,
            "SUSPICIOUS\tC:\\\\Program Files\\\\Apps\\\\tab\\there.dll\n"
            "SUSPICIOUS\tC:\\\\Program Files\\\\Apps\\\\gone.dll\tdeleted\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\system32\\\\drivers\\\\d.sys\n");
}

TEST_F(PexaThreatNetTest, NothingUnknownExitsZero) {
  test::WriteFile(drivers_ / "d.sys", "MZ a driver");
  BuildLists({{"threatnet-paths.txt", "S,drivers\\d.sys\n"}});
  const auto run = ThreatNet();
  EXPECT_EQ(run.status, 0) << Errors();
  EXPECT_EQ(run.output, "");
}

TEST_F(PexaThreatNetTest, FailuresExitTwoWithAMessage) {
  BuildLists();
  fs::remove(program_ / "lib/LibExt3.db");
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "LibExt3.db"},
      {"--bogus", "usage: pexa-threatnet"},
      {"--program-dir", "usage: pexa-threatnet"},
  };
  for (const auto& c : cases) {
    const auto run = ThreatNet(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.output, "") << c.arguments;
    EXPECT_NE(Errors().find(c.message), std::string::npos) << c.arguments << ": " << Errors();
  }
}

}  // namespace
}  // namespace pexa
