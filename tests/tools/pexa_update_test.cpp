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
                      " --timeout 2 " + arguments + " 2>" + Quote(dir_ / "stderr"));
  }
  // What the last run wrote on standard error.
  std::string Errors() const { return ReadFile(dir_ / "stderr"); }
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
    std::string errors;
  } cases[] = {
      {"a newer database", {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, {}, "NEW\tDatabase Updates\n" + successful, 0,
       ""},
      {"nothing new",
       kCurrent,
       {},
       "MESSAGE\tNo Updates Available!\tThere are no new updates available. You have the latest "
       "protection.\n",
       0,
       ""},
      {"the package is missing",
       {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"},
       {"missing@/data/*"},
       "NEW\tDatabase Updates\n" + connection,
       2,
       "pexa-update: data/data.7z: The server answered 404.\n"},
      {"no manifest", kCurrent, {"missing@/ver/*"}, connection, 2,
       "pexa-update: ver/up.txt: The server answered 404.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer(c.faults);
    WriteUpIni(kCurrent);
    Publish("data/data.7z", PackUpdate({{"lib70.dat", NewListFile("data/lib70.dat", "Search with CLI")}}));
    PublishManifest(c.published);
    const CommandResult result = Update();
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(Errors(), c.errors);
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

  Publish("upsoft/pexasetup.exe", installer + "# another build\n");
  PublishManifest(newer);
  Publish("upsoft/pexasetup.exe", installer);
  const CommandResult refused = Update();
  EXPECT_EQ(
      refused.output,
      "NEW\tProduct Updates\nMESSAGE\tInformation\tThe product update could not be verified and was not "
      "installed.\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(Errors().find("upsoft/pexasetup.exe: "), std::string::npos) << Errors();
  EXPECT_FALSE(fs::exists(marker));

  PublishManifest(newer);
  const CommandResult started = Update();
  EXPECT_EQ(started.output, "NEW\tProduct Updates\nINSTALLER\tstarted\n");
  EXPECT_EQ(started.status, 0);
  // The installer runs on after pexa-update has ended: wait for its marker.
  for (int attempt = 0; attempt < 600 && !fs::exists(marker); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ReadFile(marker), "installed\n");
}

// A publisher key that cannot verify anything, or could verify a forgery, ends every run before it asks
// the server for anything, and says so.
TEST_F(PexaUpdateTest, AnUnusablePublisherKeyEndsTheRunAtOnce) {
  WriteUpIni(kCurrent);
  Publish("data/data.7z", PackUpdate({{"lib70.dat", NewListFile("data/lib70.dat", "Search with Key")}}));
  PublishManifest({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"});
  const std::string lists = ReadFile(program_ / "data/lib70.dat");
  for (const char* key : {"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // the identity
                          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // all zero, of order 4
                          "not base64", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="}) {
    SCOPED_TRACE(key);
    SetPublisherKey(key);
    const CommandResult result = Update();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(Errors().find("[Update] PublisherKey is no usable Ed25519 public key"), std::string::npos)
        << Errors();
    EXPECT_TRUE(server_->RequestedPaths().empty());
    EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), lists);
  }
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
