// pexa-update as a black box against the real development update server: what it prints, its exit
// status, and that a verified installer really starts (a script that leaves a marker file).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/console/update_fixture.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

const std::array<std::string, 5> kCurrent = {"1.0.5", "1.0.3", "4.0", "1.1", "1.2"};

class PexaUpdateTest : public UpdateFixture {
 protected:
  CommandResult Update(const std::string& arguments = "") const {
    return RunCommand(Quote(kBuildProgramDir / "pexa-update") + " --program-dir " + Quote(program_) +
                      " --timeout 2 " + arguments + " 2>/dev/null");
  }
};

TEST_F(PexaUpdateTest, PrintsTheRowsAndMessagesAndEndsWithTheRunsStatus) {
  const std::string successful = "MESSAGE\tInformation\tUpdate Successful!\n";
  const std::string connection =
      "MESSAGE\tConnection error.\tMake sure your firewall is not blocking Pexa Anti-Spyware form aceessing "
      "the Internet!\n";
  const struct {
    const char* what;
    std::array<std::string, 5> published;
    std::vector<std::string> faults;
    std::string output;
    int status;
  } cases[] = {
      {"a newer database",
       {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"},
       {},
       "NEW\tDatabase Updates\n" + successful,
       0},
      {"nothing new",
       kCurrent,
       {},
       "MESSAGE\tNo Updates Available!\tThere are no new updates available. You have the latest "
       "protection.\n",
       0},
      {"the package is missing",
       {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"},
       {"missing@/data/*"},
       "NEW\tDatabase Updates\n" + connection,
       2},
      {"no manifest", kCurrent, {"missing@/ver/*"}, connection, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer(c.faults);
    WriteUpIni(kCurrent);
    const std::string package = PackUpdate({{"lib70.dat", NewListFile("data/lib70.dat", "Search with CLI")}});
    PublishManifest(c.published, {Publish("data/data.7z", package)});
    const CommandResult result = Update();
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(fs::exists(program_ / "Temp/up.txt"));
  }
}

TEST_F(PexaUpdateTest, StartsTheVerifiedInstallerAndRefusesAnUnverifiedOne) {
  const fs::path marker = program_ / "installed";
  // The marker appears whole (written beside it, then renamed), so that its existence means it is done.
  const std::string installer = "#!/bin/sh\necho installed > " + Quote(marker.string() + ".part") +
                                " && mv " + Quote(marker.string() + ".part") + " " + Quote(marker) + "\n";
  WriteUpIni(kCurrent);
  const std::array<std::string, 5> newer = {"1.0.5", "1.0.3", "4.1", "1.1", "1.2"};

  PublishManifest(newer, {SignatureLine("pexasetup.exe", installer + "# another build\n")});
  Publish("upsoft/pexasetup.exe", installer);
  const CommandResult refused = Update();
  EXPECT_EQ(
      refused.output,
      "NEW\tProduct Updates\nMESSAGE\tInformation\tThe product update could not be verified and was not "
      "installed.\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(fs::exists(marker));

  PublishManifest(newer, {Publish("upsoft/pexasetup.exe", installer)});
  const CommandResult started = Update();
  EXPECT_EQ(started.output, "NEW\tProduct Updates\nINSTALLER\tstarted\n");
  EXPECT_EQ(started.status, 0);
  // The installer runs on after pexa-update has ended: wait for its marker.
  for (int attempt = 0; attempt < 600 && !fs::exists(marker); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ReadFile(marker), "installed\n");
}

TEST_F(PexaUpdateTest, AWrongCommandLineOrAnIncompleteVendorIniIsRefused) {
  EXPECT_EQ(Update("--timeout 0").status, 2);
  EXPECT_EQ(Update("extra").status, 2);
  WriteFile(program_ / "vendor.ini", "[Codec]\n");
  const CommandResult noUpdateSection = Update();
  EXPECT_EQ(noUpdateSection.status, 2);
  EXPECT_EQ(noUpdateSection.output, "");
}

}  // namespace
}  // namespace pexa::test
