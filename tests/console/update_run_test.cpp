// The update run against the real development update server, with packages packed and signed by
// pexa-sigtool: what is fetched, unpacked, recorded and started, what the user is told, and that no file
// is used unless it arrived whole in this run and carries the publisher's signature.

#include "console/engine/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/short_date.h"
#include "console/engine/state_files.h"
#include "platform/child_process.h"
#include "tests/console/update_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

const std::array<std::string, 5> kCurrent = {"1.0.5", "1.0.3", "4.0", "1.1", "1.2"};

std::array<std::string, 5> With(std::array<std::string, 5> versions, std::size_t index, std::string value) {
  versions[index] = std::move(value);
  return versions;
}

// "kind|caption|text" for each message, in order.
std::string Line(const UpdateMessage& message) {
  const char* kind = message.kind == MessageKind::Notice       ? "notice"
                     : message.kind == MessageKind::Completion ? "completion"
                                                               : "warning";
  return std::string(kind) + "|" + message.caption + "|" + message.text;
}

const std::string kSuccessful = "completion|Information|Update Successful!";
const std::string kNoUpdates =
    "completion|No Updates Available!|There are no new updates available. You have the latest protection.";
const std::string kConnectionError =
    "warning|Connection error.|Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the "
    "Internet!";
const std::string kUnexpected = "notice|Information|An unexpected error occurred! Please try again";
const std::string kInstallerRefused =
    "notice|Information|The product update could not be verified and was not installed.";

class UpdateRunTest : public test::UpdateFixture {
 protected:
  struct Run {
    UpdateOutcome outcome;
    std::vector<std::string> rows;
    std::vector<std::string> messages;
  };

  // One run, as the page does it; Temp/up.txt is gone after every run.
  Run CheckNow() {
    UpdateSettings settings = ReadUpdateSettings(program_);
    settings.timeouts.connect = std::chrono::seconds(5);
    settings.timeouts.stall = std::chrono::seconds(2);
    Run run{};
    UpdateHooks hooks;
    hooks.rowAdded = [&run](const std::string& caption) { run.rows.push_back(caption); };
    hooks.message = [&run](const UpdateMessage& message) { run.messages.push_back(Line(message)); };
    // The installer is waited for here, so that what it did can be looked at.
    hooks.startInstaller = [this](const fs::path& installer) {
      started_.push_back(installer);
      return platform::RunProgram(installer, {}, "") == 0;
    };
    run.outcome = CheckForUpdates(settings, session_, hooks);
    EXPECT_FALSE(fs::exists(program_ / "Temp/up.txt"));
    return run;
  }

  std::string Up(const char* key) const { return StateFiles(program_).ReadUpValue(key); }

  // Publishes a database package holding a new data/lib70.dat below a folder (it lands flat); its content.
  std::string PublishDatabasePackage(const std::array<std::string, 5>& versions,
                                     std::string* packageBytes = nullptr) {
    const std::string list = NewListFile("data/lib70.dat", "Search with Test");
    const std::string package = PackUpdate({{"lib70.dat", list}});
    PublishManifest(versions, {Publish("data/data.7z", package)});
    if (packageBytes != nullptr) {
      *packageBytes = package;
    }
    return list;
  }

  UpdateSession session_;
  std::vector<fs::path> started_;
};

TEST_F(UpdateRunTest, ANewerDatabaseIsFetchedUnpackedIntoDataAndRecordedWithTodaysDate) {
  WriteUpIni(kCurrent);
  const std::string list = PublishDatabasePackage(With(kCurrent, 0, "1.0.6"));

  const Run run = CheckNow();

  EXPECT_EQ(run.outcome, UpdateOutcome::Updated);
  EXPECT_EQ(run.rows, std::vector<std::string>{"Database Updates"});
  EXPECT_EQ(run.messages, std::vector<std::string>{kSuccessful});
  EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), list);
  EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.6");  // as the manifest writes it, dots and all
  EXPECT_EQ(Up(up::kDatabaseDate), ShortDate());
  EXPECT_EQ(Up(up::kHeuristicsVersion), "1.0.3");
  EXPECT_TRUE(session_.downloadSucceeded);
  EXPECT_EQ(server_->RequestedPaths(), (std::vector<std::string>{"/ver/up.txt", "/data/data.7z"}));
}

TEST_F(UpdateRunTest, VersionsCompareAsNumbersWithTheDotsRemoved) {
  const struct {
    const char* recorded;  // "" for none
    const char* published;
    bool updates;
  } cases[] = {
      {"1.9", "1.10", true},                         // 110 > 19
      {"1.10", "2.0", false},                        // 20 < 110
      {"1.0.5", "1.0.5", false}, {"", "1.0", true},  // a fresh installation has nothing recorded
      {"0", "0.1", true},                            // ... or "0"
      {"1.0", "x.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recorded) + " -> " + c.published);
    WriteUpIni(With(kCurrent, 0, c.recorded));
    PublishDatabasePackage(With(kCurrent, 0, c.published));
    const Run run = CheckNow();
    EXPECT_EQ(run.rows,
              c.updates ? std::vector<std::string>{"Database Updates"} : std::vector<std::string>{});
    EXPECT_EQ(run.messages, std::vector<std::string>{c.updates ? kSuccessful : kNoUpdates});
    const std::string unchanged = std::string(c.recorded).empty() || std::string(c.recorded) == "0"
                                      ? std::string(kNoUpdateRun)
                                      : std::string(c.recorded);
    EXPECT_EQ(Up(up::kDatabaseVersion), c.updates ? std::string(c.published) : unchanged);
  }
}

TEST_F(UpdateRunTest, CompareVersionsTable) {
  const struct {
    std::vector<std::string> manifest;
    std::array<std::string, 5> recorded;
    const char* flags;
  } cases[] = {
      {{"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, kCurrent, "21111"},
      {{"1.0.5", "1.0.4", "4.0", "1.1", "1.3"}, kCurrent, "12112"},
      // A bad published value stops only its own item.
      {{"1.0.6", "one", "4.0", "1.1", "1.3"}, kCurrent, "21112"},
      // A missing recorded value is 0: every item after it is still compared.
      {{"1.0.5", "1.0.3", "4.0", "1.1", "1.3"}, {"1.0.5", "", "4.0", "1.1", "1.2"}, "12112"},
      {{"1.0.6", "1.0.3", "4.0", "1.1"}, kCurrent, "11111"},               // fewer than five lines
      {{"99999999999", "1.0.3", "4.0", "1.1", "1.2"}, kCurrent, "11111"},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    WriteUpIni(c.recorded);
    EXPECT_EQ(CompareVersions(c.manifest, StateFiles(program_)), c.flags);
  }
}

TEST_F(UpdateRunTest, NothingNewIsSaidAndNothingFetched) {
  WriteUpIni(kCurrent);
  PublishManifest(kCurrent, {});
  const Run run = CheckNow();
  EXPECT_EQ(run.outcome, UpdateOutcome::NothingNew);
  EXPECT_TRUE(run.rows.empty());
  EXPECT_EQ(run.messages, std::vector<std::string>{kNoUpdates});
  EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
}

TEST_F(UpdateRunTest, TheInstallerIsStartedOnlyWithTheRightSignatureAndAloneOfTheUpdates) {
  const std::string installer = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/../../installed\"\n";
  const fs::path marker = program_ / "installed";
  const struct {
    const char* signature;  // "good", "bad" or "none"
    UpdateOutcome outcome;
    std::vector<std::string> messages;
  } cases[] = {
      {"good", UpdateOutcome::InstallerStarted, {}},
      {"bad", UpdateOutcome::InstallerRefused, {kInstallerRefused}},
      {"none", UpdateOutcome::InstallerRefused, {kInstallerRefused}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    fs::remove(marker);
    started_.clear();
    session_.downloadSucceeded = false;
    WriteUpIni(kCurrent);
    std::vector<std::string> lines;
    const std::string good = Publish("upsoft/pexasetup.exe", installer);
    if (std::string(c.signature) == "good") {
      lines.push_back(good);
    } else if (std::string(c.signature) == "bad") {
      lines.push_back(SignatureLine("pexasetup.exe", installer + "# another build\n"));
    }
    // The database is newer too, but the product update comes alone.
    PublishManifest(With(With(kCurrent, 0, "1.0.6"), 2, "4.1"), lines);

    const Run run = CheckNow();

    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.rows, std::vector<std::string>{"Product Updates"});
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(fs::exists(marker), c.outcome == UpdateOutcome::InstallerStarted);
    EXPECT_EQ(started_.size(), c.outcome == UpdateOutcome::InstallerStarted ? 1U : 0U);
    if (!started_.empty()) {
      // A private copy of the checked bytes, not the file in Temp/.
      EXPECT_NE(started_[0].parent_path(), program_ / "Temp");
      EXPECT_EQ(ReadFile(started_[0]), installer);
      struct stat copy {};
      ASSERT_EQ(::stat(started_[0].c_str(), &copy), 0);
      EXPECT_EQ(copy.st_mode & 0777, 0700U);
      struct stat folder {};
      ASSERT_EQ(::stat(started_[0].parent_path().c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 0777, 0700U);
    }
    EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.5");
    EXPECT_EQ(Up(up::kProductVersion), "4.0");
  }
}

// A newer product is fetched only after a whole download in this session. When nothing arrived whole
// (here: a server that never says how long its files are), nothing is fetched or started, and the run
// says that it failed instead of "Update Successful!".
TEST_F(UpdateRunTest, ANewerProductWithNothingWholeInTheSessionIsAFailure) {
  StartServer({"no-length"});
  WriteUpIni(kCurrent);
  const std::string installer = "#!/bin/sh\nexit 0\n";
  PublishManifest(With(kCurrent, 2, "4.1"), {Publish("upsoft/pexasetup.exe", installer)});

  const Run run = CheckNow();

  EXPECT_EQ(run.outcome, UpdateOutcome::Failed);
  EXPECT_TRUE(run.rows.empty());
  EXPECT_EQ(run.messages, (std::vector<std::string>{kUnexpected, kConnectionError}));
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
  EXPECT_EQ(Up(up::kProductVersion), "4.0");
}

// Whatever goes wrong with a package, the live lists and up.ini stay as they were and the run ends with
// the connection message, never with "Update Successful!".
TEST_F(UpdateRunTest, APackageThatIsNotWholeSignedAndSoundChangesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> faults;
    std::vector<std::string> messages;
  } cases[] = {
      {"no Content-Length", {"no-length"}, {kUnexpected, kUnexpected, kConnectionError}},
      {"the package is missing after a good manifest", {"missing@/data/*"}, {kConnectionError}},
      {"the server stalls in the package", {"stall=100@/data/*"}, {kConnectionError}},
      {"the package is damaged", {}, {kConnectionError}},
      {"the package's signature is wrong", {}, {kConnectionError}},
      {"the package has no signature", {}, {kConnectionError}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer(c.faults);
    WriteUpIni(kCurrent);
    const std::string liveList = ReadFile(program_ / "data/lib70.dat");
    std::string package;
    PublishDatabasePackage(With(kCurrent, 0, "1.0.6"), &package);
    // A sound package that an earlier run left in Temp/ must not stand in for this run's.
    WriteFile(program_ / "Temp/data.7z", package);
    const std::string what = c.what;
    if (what == "the package is damaged") {
      std::string damaged = package;
      for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 16 && i < damaged.size(); ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
      }
      PublishManifest(With(kCurrent, 0, "1.0.6"), {Publish("data/data.7z", damaged)});
    } else if (what == "the package's signature is wrong") {
      PublishManifest(With(kCurrent, 0, "1.0.6"), {SignatureLine("data.7z", package + "x")});
    } else if (what == "the package has no signature") {
      PublishManifest(With(kCurrent, 0, "1.0.6"), {});
    }

    const Run run = CheckNow();

    EXPECT_EQ(run.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(run.rows, std::vector<std::string>{"Database Updates"});
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), liveList);
    EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.5");
    EXPECT_EQ(Up(up::kDatabaseDate), kNoUpdateRun);
  }
}

TEST_F(UpdateRunTest, NoManifestIsAConnectionError) {
  for (const std::vector<std::string>& faults :
       {std::vector<std::string>{"missing"}, std::vector<std::string>{"stall=1@/ver/*"}}) {
    StartServer(faults);
    WriteUpIni(kCurrent);
    // Not even one an earlier run may have left.
    WriteFile(program_ / "Temp/up.txt", "9\r\n9\r\n9\r\n9\r\n9\r\n");
    const Run run = CheckNow();
    EXPECT_EQ(run.outcome, UpdateOutcome::Failed);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.messages, std::vector<std::string>{kConnectionError});
  }
}

TEST_F(UpdateRunTest, AnUnwritableUpIniEndsTheRunWithTheConnectionMessage) {
  WriteUpIni(kCurrent);
  PublishDatabasePackage(With(kCurrent, 0, "1.0.6"));
  // up.ini is replaced through a file beside it: a folder in the way of that fails the write, even as root.
  fs::remove(program_ / "up.ini");
  fs::create_directories(program_ / "up.ini");
  const Run run = CheckNow();
  EXPECT_EQ(run.outcome, UpdateOutcome::Failed);
  EXPECT_EQ(run.messages.back(), kConnectionError);
}

TEST_F(UpdateRunTest, TwoRunsOfASessionEachAddTheirRows) {
  WriteUpIni(kCurrent);
  PublishDatabasePackage(With(kCurrent, 0, "1.0.6"));
  const Run first = CheckNow();
  const std::string heuristics = PackUpdate({{"lib64.dat", NewListFile("lib64.dat", "Search with More")}});
  PublishManifest(With(With(kCurrent, 0, "1.0.6"), 1, "1.0.4"), {Publish("data/updata.7z", heuristics)});
  const Run second = CheckNow();
  EXPECT_EQ(first.rows, std::vector<std::string>{"Database Updates"});
  EXPECT_EQ(second.rows, std::vector<std::string>{"Heurist Updates"});
  EXPECT_EQ(second.messages, std::vector<std::string>{kSuccessful});
  EXPECT_EQ(Up(up::kHeuristicsVersion), "1.0.4");
  EXPECT_EQ(Up(up::kHeuristicsDate), ShortDate());
  EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.6");
}

TEST(ManifestSignature, TheFirstLineAfterTheVersionsThatNamesTheFile) {
  const std::vector<std::string> manifest = {
      "1", "2", "3", "data.7z AAAA", "5", "lib.7z BBBB", "data.7z  CCCC ", "data.7z DDDD", "pexasetup.exe"};
  EXPECT_EQ(ManifestSignature(manifest, "data.7z"), "CCCC");  // a version line is no signature line
  EXPECT_EQ(ManifestSignature(manifest, "lib.7z"), "BBBB");
  EXPECT_EQ(ManifestSignature(manifest, "pexasetup.exe"), std::nullopt);
  EXPECT_EQ(ManifestSignature(manifest, "deep.7z"), std::nullopt);
}

TEST(FileSizeMatches, TheSizeMustEqualTheAnnouncedLength) {
  const test::TempDir dir;
  WriteFile(dir / "f", "12345");
  EXPECT_TRUE(FileSizeMatches(dir / "f", 5));
  EXPECT_FALSE(FileSizeMatches(dir / "f", 4));
  EXPECT_FALSE(FileSizeMatches(dir / "f", -1));
  EXPECT_FALSE(FileSizeMatches(dir / "missing", 0));
}

}  // namespace
}  // namespace pexa::console
