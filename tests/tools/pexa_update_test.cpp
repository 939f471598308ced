// pexa-update as a black box against the real development update server: what it prints, its exit
// status, and that a verified installer really starts (a script that leaves a marker file).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/console/update_fixture.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

const std::array<std::string, 5> kCurrent = {"1.0.5", "1.0.3", "4.0", "1.1", "1.2"};

class PexaUpdateTest : public UpdateFixture {
 protected:
  [[nodiscard]] CommandResult Update(const std::string& arguments = "") const {
    return RunCommand(Quote(kBuildProgramDir / "pexa-update") + " --program-dir " + Quote(program_) +
                      " --timeout 2 " + arguments + " 2>" + Quote(dir_ / "stderr"));
  }
  // What the last run wrote on standard error.
  [[nodiscard]] std::string Errors() const { return ReadFile(dir_ / "stderr"); }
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

// A published site in a folder (a USB stick) updates an installation as the server does, and is
// checked as the server is: a folder whose files were changed after signing, that holds an older site
// than the installation has seen, or that holds no files to read, changes nothing and says why.
TEST_F(PexaUpdateTest, AFolderUpdatesOnceFromTheCommandLineAndIsCheckedLikeAServer) {
  const std::array<std::string, 5> newer = {"1.0.6", "1.0.3", "4.0", "1.1", "1.2"};
  const struct {
    const char* what;
    std::function<void(const fs::path& site)> spoil;  // after signing
    std::string error;                                // how standard error begins; "" for a good run
    std::string reason{};                             // and what it says further on
  } cases[] = {
      {"as published", nullptr, ""},
      {"a package changed",
       [](const fs::path& site) { WriteFile(site / "data/data.7z", ReadFile(site / "data/data.7z") + "x"); },
       "pexa-update: data/data.7z: "},
      {"a version raised",
       [](const fs::path& site) {
         std::string manifest = ReadFile(site / "ver/up.txt");
         manifest.replace(manifest.find("1.0.6"), 5, "1.0.9");
         WriteFile(site / "ver/up.txt", manifest);
       },
       "pexa-update: The manifest's signature does not verify with [Update] PublisherKey.\n"},
      {"an older site",
       [this](const fs::path&) {
         WriteFile(program_ / "up.ini", ReadFile(program_ / "up.ini") + "Serial=8\n");
       },
       "pexa-update: The manifest's serial 7 is lower than 8, the highest this installation has accepted: an "
       "older manifest was served again.\n"},
      {"no site", [](const fs::path& site) { fs::remove_all(site / "ver"); }, "pexa-update: ver/up.txt: "},
      // A stick can hold what no server serves: a FIFO would hold the run forever if it were opened.
      {"a FIFO as the manifest",
       [](const fs::path& site) {
         fs::remove(site / "ver/up.txt");
         ASSERT_EQ(::mkfifo((site / "ver/up.txt").c_str(), 0644), 0);
       },
       "pexa-update: ver/up.txt: ", "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The development server's folder, read as a folder: the server must see no request.
    StartServer({});
    const fs::path site = server_->Root();
    WriteUpIni(kCurrent);
    const std::string before = ReadFile(program_ / "data/lib70.dat");
    const std::string list = NewListFile("data/lib70.dat", std::string("Search from a stick, ") + c.what);
    Publish("data/data.7z", PackUpdate({{"lib70.dat", list}}));
    PublishManifest(newer, "--serial 7");
    if (c.spoil) {
      c.spoil(site);
    }
    const CommandResult result = Update("--from " + Quote(site));
    EXPECT_TRUE(server_->RequestedPaths().empty());
    if (c.error.empty()) {
      EXPECT_EQ(result.status, 0) << Errors();
      EXPECT_EQ(result.output, "NEW\tDatabase Updates\nMESSAGE\tInformation\tUpdate Successful!\n");
      EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), list);
      EXPECT_NE(ReadFile(program_ / "up.ini").find("up1=1.0.6"), std::string::npos);
      continue;
    }
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Errors().rfind(c.error, 0), 0u) << Errors();
    EXPECT_NE(Errors().find(c.reason), std::string::npos) << Errors();
    EXPECT_NE(result.output.find("MESSAGE\tConnection error."), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), before);
    EXPECT_NE(ReadFile(program_ / "up.ini").find("up1=1.0.5"), std::string::npos);
  }
}

// [Update] BaseUrl may name the folder for good; an address of another host or scheme is refused before
// any run.
TEST_F(PexaUpdateTest, TheBaseUrlMayBeAFileAddress) {
  WriteUpIni(kCurrent);
  const std::string list = NewListFile("data/lib70.dat", "Search from the folder");
  Publish("data/data.7z", PackUpdate({{"lib70.dat", list}}));
  PublishManifest({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"});
  const fs::path site = dir_ / "a site with blanks & 100%";
  fs::rename(server_->Root(), site);
  const std::string vendorIni = ReadFile(program_ / "vendor.ini");
  const std::string current = "BaseUrl=" + server_->BaseUrl();
  const auto setBaseUrl = [&](const std::string& url) {
    std::string text = vendorIni;
    text.replace(text.find(current), current.size(), "BaseUrl=" + url);
    WriteFile(program_ / "vendor.ini", text);
  };
  for (const std::string url : {"ftp://127.0.0.1/", "file://elsewhere/site/", "file:site/"}) {
    SCOPED_TRACE(url);
    setBaseUrl(url);
    const CommandResult refused = Update();
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(
        Errors().find("[Update] BaseUrl must be an http:// address or the file:// address of a local folder"),
        std::string::npos)
        << Errors();
  }
  std::string escaped;
  for (const char c : site.string()) {
    escaped += c == ' '   ? std::string("%20")
               : c == '&' ? std::string("%26")
               : c == '%' ? std::string("%25")
                          : std::string(1, c);
  }
  setBaseUrl("file://" + escaped);
  const CommandResult result = Update();
  EXPECT_EQ(result.status, 0) << Errors();
  EXPECT_EQ(result.output, "NEW\tDatabase Updates\nMESSAGE\tInformation\tUpdate Successful!\n");
  EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), list);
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
