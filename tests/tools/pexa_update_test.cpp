// pexa-update as a black box against the real development update server: what it prints, its exit
// status, and that a verified installer really starts (a script that leaves a marker file).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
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
      {"a newer database",
       {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"},
       {},
       "NEW\tDatabase Updates\n" + successful,
       0,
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
      {"no manifest",
       kCurrent,
       {"missing@/ver/*"},
       connection,
       2,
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

// SIGTERM in the middle of unpacking a package: the run ends at once, says so, and leaves the program
// directory as it was (no staging folder, no list, no version).
TEST_F(PexaUpdateTest, SigtermDuringTheUnpackingChangesNothing) {
  WriteUpIni(kCurrent);
  // A list of 400 MiB of zeros: small to fetch, long enough to unpack that the signal finds it under way.
  const fs::path zeros = dir_ / "zeros.dat";
  std::ofstream(zeros).close();
  fs::resize_file(zeros, std::uintmax_t{400} << 20);
  Sigtool("pack-update --level 1 " + Quote(dir_ / "zeros.7z") + " " + Quote(zeros));
  fs::remove(zeros);
  Publish("data/data.7z", ReadFile(dir_ / "zeros.7z"));
  PublishManifest({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"});
  // up.ini without the serial, which the verified manifest may raise, and without CRs of a rewrite.
  const auto versions = [this] {
    std::string kept;
    std::istringstream ini(ReadFile(program_ / "up.ini"));
    for (std::string line; std::getline(ini, line);) {
      std::erase(line, '\r');
      kept += line.starts_with("Serial=") ? "" : line + "\n";
    }
    return kept;
  };
  const std::string upIni = versions();
  const auto listing = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_ / "data")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  // The shell starts the run, waits for its staging folder to appear, and ends the run it started.
  const CommandResult result = RunCommand(
      Quote(kBuildProgramDir / "pexa-update") + " --program-dir " + Quote(program_) + " 2>" +
      Quote(dir_ / "stderr") + " >/dev/null & run=$!; seen=no; for i in $(seq 4000); do " + "if ls -d " +
      Quote(program_ / "data") + "/.pexa-update-* >/dev/null 2>&1; then seen=yes; break; fi; " +
      "sleep 0.005; done; kill -TERM $run; wait $run; echo \"$seen $?\"");

  EXPECT_EQ(result.output, "yes 143\n");
  EXPECT_NE(Errors().find("pexa-update: Update interrupted."), std::string::npos) << Errors();
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(versions(), upIni);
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
