// The update run against the real development update server, with packages packed by pexa-sigtool and
// manifests it signs: what is fetched, unpacked, recorded and started, what the user is told, and that
// no file is used unless it arrived whole in this run and is the one a verified, current manifest vouches
// for under that name.

#include "console/engine/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>

#include "common/short_date.h"
#include "common/signature.h"
#include "console/engine/state_files.h"
#include "console/messages/update_messages.h"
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
    std::optional<UpdateOutcome> outcome;    // when the run went through
    std::optional<common::ErrorKind> error;  // when it did not
    std::vector<std::string> rows;
    std::vector<std::string> messages;
    std::string reasons;  // what the run gave as the reasons of its failure, one a line
  };

  // One run, as the page does it; Temp/up.txt is gone after every run.
  Run CheckNow() {
    UpdateSettings settings = ReadUpdateSettings(program_);
    settings.timeouts.connect = std::chrono::seconds(5);
    settings.timeouts.stall = std::chrono::seconds(2);
    settings.timeouts.deadline = std::chrono::seconds(3);
    Run run{};
    UpdateHooks hooks;
    // Worded as both front ends word them.
    hooks.itemStarted = [&run](std::size_t item) { run.rows.emplace_back(ItemCaption(item)); };
    hooks.notice = [&run](UpdateNotice notice) { run.messages.push_back(Line(MessageFor(notice))); };
    // The installer is waited for here, so that what it did can be looked at; it is run from the
    // descriptor it is handed, as the default start does.
    hooks.startInstaller = [this](int installer, const fs::path& path) {
      started_.push_back(path);
      if (beforeStart_) {
        beforeStart_(path);
      }
      return platform::RunProgramFrom(installer, path.string(), {}) == 0;
    };
    const common::Result<UpdateOutcome> result = CheckForUpdates(settings, session_, hooks);
    if (const std::optional<UpdateMessage> end = EndMessage(result)) {
      run.messages.push_back(Line(*end));
    }
    if (result) {
      run.outcome = *result;
    } else {
      run.error = result.Failure().kind;
      if (!result.Stopped()) {
        run.reasons += result.Failure().text + "\n";
      }
    }
    EXPECT_FALSE(fs::exists(program_ / "Temp/up.txt"));
    return run;
  }

  std::string Up(const char* key) const { return StateFiles(program_).ReadUpValue(key); }

  // Publishes a database package holding a new data/lib70.dat and signs the site with `options`; the
  // list's content.
  std::string PublishDatabasePackage(const std::array<std::string, 5>& versions,
                                     std::string* packageBytes = nullptr, const std::string& options = "") {
    std::string list = NewListFile("data/lib70.dat", "Search with Test");
    const std::string package = PackUpdate({{"lib70.dat", list}});
    Publish("data/data.7z", package);
    PublishManifest(versions, options);
    if (packageBytes != nullptr) {
      *packageBytes = package;
    }
    return list;
  }

  // What the run may change, to compare before and after a refused run; the recorded serial left out
  // when `withSerial` is false.
  [[nodiscard]] std::string State(bool withSerial = true) const {
    std::string state = ReadFile(program_ / "data/lib70.dat") + "|";
    std::istringstream ini(ReadFile(program_ / "up.ini"));
    for (std::string line; std::getline(ini, line);) {
      if (line.ends_with('\r')) {
        line.pop_back();  // a rewritten up.ini ends its lines with CR LF
      }
      if (withSerial || !line.starts_with("Serial=")) {
        state += line + "\n";
      }
    }
    return state;
  }

  UpdateSession session_;
  std::vector<fs::path> started_;
  // Called with the copy's path after it was verified, just before it is started.
  std::function<void(const fs::path& copy)> beforeStart_;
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
  EXPECT_EQ(Up(up::kDatabaseDate), common::ShortDate());
  EXPECT_EQ(Up(up::kHeuristicsVersion), "1.0.3");
  EXPECT_TRUE(session_.downloadSucceeded);
  EXPECT_TRUE(run.reasons.empty());
  EXPECT_EQ(server_->RequestedPaths(), (std::vector<std::string>{"/ver/up.txt", "/data/data.7z"}));
}

TEST_F(UpdateRunTest, VersionsCompareAsNumbersWithTheDotsRemoved) {
  const struct {
    const char* recorded;  // "" for none
    const char* published;
    bool updates;
  } cases[] = {
      {"1.9", "1.10", true},                          // 110 > 19
      {"1.10", "2.0", false},                         // 20 < 110
      {"1.0.5", "1.0.5", false}, {"", "1.0", false},  // nothing recorded is no version: nothing is compared
      {"0", "0.1", false},                            // ... and "0" reads as nothing recorded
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
      // The first value that is no number ends the comparison: the flags before it stand, the rest stay.
      {{"1.0.6", "one", "4.0", "1.1", "1.3"}, kCurrent, "21111"},
      {{"1.0.6", "1.0.4", "4.0", "1.1", "1.3."}, kCurrent, "22112"},  // "1.3." is 13
      {{"1.0.6", "1.0.4", "4.0", "1.1", "1.3a"}, kCurrent, "22111"},
      // A recorded version that is missing or "0" ends it the same way, at that item.
      {{"1.0.6", "1.0.4", "4.0", "1.1", "1.3"}, {"1.0.5", "", "4.0", "1.1", "1.2"}, "21111"},
      {{"1.0.6", "1.0.4", "4.0", "1.1", "1.3"}, {"1.0.5", "1.0.3", "4.0", "0", "1.2"}, "22111"},
      {{"1.0.6", "1.0.4", "4.0", "1.1", "1.3"}, {"1.0.5", "1.0.3", "4.0", "1.1", "x"}, "22111"},
      {{"1.0.2", "0", "0", "0", "0"}, {"", "", "", "", ""}, "11111"},      // an empty up.ini
      {{"1.0.6", "1.0.3", "4.0", "1.1"}, kCurrent, "11111"},               // fewer than five lines
      {{"99999999999", "1.0.3", "4.0", "1.1", "1.3"}, kCurrent, "11111"},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    WriteUpIni(c.recorded);
    std::string manifest;
    for (const std::string& line : c.manifest) {
      manifest += line + ",";
    }
    std::string flags;  // '2' for a newer item, '1' for the rest
    for (const bool newer : CompareVersions(c.manifest, StateFiles(program_))) {
      flags += newer ? '2' : '1';
    }
    EXPECT_EQ(flags, c.flags) << manifest;
  }
}

// An installation that has recorded nothing is offered nothing: the first item's recorded version is
// no number, and the comparison ends before any package is looked at.
TEST_F(UpdateRunTest, AnEmptyUpIniIsOfferedNothing) {
  WriteFile(program_ / "up.ini", "");
  PublishDatabasePackage({"1.0.2", "0", "0", "0", "0"});
  const Run run = CheckNow();
  EXPECT_EQ(run.outcome, UpdateOutcome::NothingNew);
  EXPECT_EQ(run.messages, std::vector<std::string>{kNoUpdates});
  EXPECT_TRUE(run.rows.empty());
  EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
  EXPECT_EQ(Up(up::kDatabaseVersion), kNoUpdateRun);
}

TEST_F(UpdateRunTest, NothingNewIsSaidAndNothingFetched) {
  WriteUpIni(kCurrent);
  PublishManifest(kCurrent);
  const Run run = CheckNow();
  EXPECT_EQ(run.outcome, UpdateOutcome::NothingNew);
  EXPECT_TRUE(run.rows.empty());
  EXPECT_EQ(run.messages, std::vector<std::string>{kNoUpdates});
  EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
}

// An installer started from its descriptor sees "/dev/fd/N" as its own name, so the test installers
// write their mark to a path given in full.
std::string Installer(const fs::path& marker, const std::string& word) {
  return "#!/bin/sh\necho " + word + " > '" + marker.string() + "'\n";
}

TEST_F(UpdateRunTest, TheInstallerIsStartedOnlyAsTheManifestGivesItAloneOfTheUpdatesAndOnce) {
  const fs::path marker = program_ / "installed";
  const std::string installer = Installer(marker, "installed");
  const struct {
    const char* served;  // "as signed", "other bytes" or "not listed"
    std::optional<UpdateOutcome> outcome;
    std::optional<common::ErrorKind> error;
    std::vector<std::string> messages;
    const char* reason;
  } cases[] = {
      {"as signed", UpdateOutcome::InstallerStarted, std::nullopt, {}, ""},
      {"other bytes", std::nullopt, common::ErrorKind::Refused, {kInstallerRefused}, "SHA-256"},
      {"not listed",
       std::nullopt,
       common::ErrorKind::Refused,
       {kInstallerRefused},
       "lists no upsoft/pexasetup.exe"},
  };
  // The database is newer too, but the product update comes alone.
  const auto newer = With(With(kCurrent, 0, "1.0.6"), 2, "4.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served);
    fs::remove(marker);
    started_.clear();
    session_.downloadSucceeded = false;
    WriteUpIni(kCurrent);
    const std::string served = c.served;
    Withdraw("upsoft/pexasetup.exe");
    if (served != "not listed") {
      Publish("upsoft/pexasetup.exe", installer);
    }
    PublishManifest(newer);
    if (served != "as signed") {
      // Of the same length: only the digest tells them apart.
      Publish("upsoft/pexasetup.exe", Installer(marker, "different"));
    }

    const Run run = CheckNow();

    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.rows, std::vector<std::string>{"Product Updates"});
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_NE(run.reasons.find(c.reason), std::string::npos) << run.reasons;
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
    // The started installer's version is recorded: the same manifest does not start it again.
    EXPECT_EQ(Up(up::kProductVersion), c.outcome == UpdateOutcome::InstallerStarted ? "4.1" : "4.0");
    if (c.outcome == UpdateOutcome::InstallerStarted) {
      const Run again = CheckNow();
      EXPECT_EQ(again.rows, std::vector<std::string>{"Database Updates"});
      EXPECT_EQ(started_.size(), 1U);
      // A later installer: the copy of the first one goes, and neither download stays in Temp/.
      PublishManifest(With(kCurrent, 2, "4.2"));
      EXPECT_EQ(CheckNow().outcome, UpdateOutcome::InstallerStarted);
      ASSERT_EQ(started_.size(), 2U);
      EXPECT_FALSE(fs::exists(started_[0].parent_path()));
      EXPECT_TRUE(fs::exists(started_[1]));
      EXPECT_FALSE(fs::exists(program_ / "Temp/pexasetup.exe"));
    }
  }
}

// Between the check and the start, whoever may write Temp/ renames the copy's folder away and puts a
// folder of the same name holding a program of their own in its place: the bytes checked are still what
// runs, since the installer is started from the descriptor they were read through.
TEST_F(UpdateRunTest, AnInstallerSwappedAfterItsCheckIsNotWhatRuns) {
  const fs::path marker = program_ / "installed";
  WriteUpIni(kCurrent);
  Publish("upsoft/pexasetup.exe", Installer(marker, "installed"));
  PublishManifest(With(kCurrent, 2, "4.1"));
  beforeStart_ = [&](const fs::path& copy) {
    const fs::path folder = copy.parent_path();
    fs::rename(folder, program_ / "Temp" / "moved-away");
    fs::create_directory(folder);
    WriteFile(copy, Installer(marker, "swapped"));
    fs::permissions(copy, fs::perms::owner_all);
  };

  const Run run = CheckNow();

  EXPECT_EQ(run.outcome, UpdateOutcome::InstallerStarted) << run.reasons;
  ASSERT_EQ(started_.size(), 1U);
  EXPECT_EQ(ReadFile(started_[0]), Installer(marker, "swapped"));  // the swap took place
  EXPECT_EQ(ReadFile(marker), "installed\n");
}

// A newer product is fetched only after a whole download in this session. When nothing arrived whole
// (here: a server that never says how long its files are), nothing is fetched or started, and the run
// says that it failed instead of "Update Successful!".
TEST_F(UpdateRunTest, ANewerProductWithNothingWholeInTheSessionIsAFailure) {
  StartServer({"no-length"});
  WriteUpIni(kCurrent);
  const std::string installer = "#!/bin/sh\nexit 0\n";
  Publish("upsoft/pexasetup.exe", installer);
  PublishManifest(With(kCurrent, 2, "4.1"));

  const Run run = CheckNow();

  EXPECT_EQ(run.error, common::ErrorKind::Failed);
  EXPECT_TRUE(run.rows.empty());
  EXPECT_EQ(run.messages, (std::vector<std::string>{kUnexpected, kConnectionError}));
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
  EXPECT_EQ(Up(up::kProductVersion), "4.0");
  EXPECT_NE(run.reasons.find("no download of this session"), std::string::npos) << run.reasons;
}

// Whatever goes wrong with a package, the live lists and up.ini stay as they were and the run ends with
// the connection message, never with "Update Successful!", and says why.
TEST_F(UpdateRunTest, APackageThatIsNotWholeAndTheOneTheManifestGivesChangesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> faults;
    std::vector<std::string> messages;
    const char* reason;
  } cases[] = {
      {"no Content-Length", {"no-length"}, {kUnexpected, kUnexpected, kConnectionError}, "length"},
      {"the package is missing after a good manifest", {"missing@/data/*"}, {kConnectionError}, "404"},
      {"the server stalls in the package", {"stall=100@/data/*"}, {kConnectionError}, "data/data.7z: "},
      {"the server drips the package past the deadline", {"drip=3@/data/*"}, {kConnectionError}, "timed out"},
      {"the package is damaged", {}, {kConnectionError}, "cannot be unpacked"},
      {"other bytes of the same size", {}, {kConnectionError}, "SHA-256"},
      {"more bytes than the manifest gives", {}, {kConnectionError}, "larger than"},
      {"the heuristics package served as data.7z", {}, {kConnectionError}, "data/data.7z: "},
      {"a package the manifest does not list", {}, {kConnectionError}, "lists no data/data.7z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer(c.faults);
    WriteUpIni(kCurrent);
    std::string package;
    PublishDatabasePackage(With(kCurrent, 0, "1.0.6"), &package);
    const std::string before = State(false);
    // A sound package that an earlier run left in Temp/ must not stand in for this run's.
    WriteFile(program_ / "Temp/data.7z", package);
    const std::string what = c.what;
    if (what == "the package is damaged") {
      std::string damaged = package;
      for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 16 && i < damaged.size(); ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
      }
      Publish("data/data.7z", damaged);
      PublishManifest(With(kCurrent, 0, "1.0.6"));
    } else if (what == "other bytes of the same size") {
      std::string other = package;
      other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 1);
      Publish("data/data.7z", other);
    } else if (what == "more bytes than the manifest gives") {
      Publish("data/data.7z", package + std::string(4096, 'x'));
    } else if (what == "the heuristics package served as data.7z") {
      // Signed for its own name, and then served under another.
      const std::string heuristics = PackUpdate({{"lib64.dat", NewListFile("lib64.dat", "Search with Mix")}});
      Publish("data/updata.7z", heuristics);
      PublishManifest(With(With(kCurrent, 0, "1.0.6"), 1, "1.0.4"));
      Publish("data/data.7z", heuristics);
    } else if (what == "a package the manifest does not list") {
      Withdraw("data/data.7z");
      PublishManifest(With(kCurrent, 0, "1.0.6"));
      Publish("data/data.7z", package);
    }

    const Run run = CheckNow();

    EXPECT_EQ(run.error, common::ErrorKind::Failed);
    EXPECT_EQ(run.rows, std::vector<std::string>{"Database Updates"});
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_NE(run.reasons.find(c.reason), std::string::npos) << run.reasons;
    // The manifest verified, so its serial is now the highest accepted; nothing else changed.
    EXPECT_NE(Up(kSerialKey), kNoUpdateRun);
    EXPECT_EQ(State(false), before);
    EXPECT_EQ(Up(up::kDatabaseDate), kNoUpdateRun);
    // What the manifest does not list is not even asked for.
    EXPECT_EQ(server_->RequestedPaths().back(),
              what == "a package the manifest does not list" ? "/ver/up.txt" : "/data/data.7z");
  }
}

// A package of very many items (the largest real one has a few hundred) would keep the run busy for
// minutes and fill data/ with files: it is refused before anything is written.
TEST_F(UpdateRunTest, APackageOfTwentyThousandItemsIsRefusedAtOnce) {
  WriteUpIni(kCurrent);
  Publish("data/data.7z", PackManyItems(20000));
  PublishManifest(With(kCurrent, 0, "1.0.6"));
  const std::string before = State(false);
  const auto entries = [this] {
    return std::distance(fs::directory_iterator(program_ / "data"), fs::directory_iterator());
  };
  const auto entriesBefore = entries();

  const Run run = CheckNow();

  EXPECT_EQ(run.error, common::ErrorKind::Failed);
  EXPECT_NE(run.reasons.find("holds more than 4096 items"), std::string::npos) << run.reasons;
  EXPECT_EQ(State(false), before);
  EXPECT_EQ(entries(), entriesBefore);  // and no staging folder is left
}

// A manifest that is not the publisher's current one ends the run before anything is fetched and
// changes nothing, whatever it announces; the run says why.
TEST_F(UpdateRunTest, AManifestNotSignedCurrentAndInOrderChangesNothing) {
  const auto newer = With(kCurrent, 0, "1.0.6");
  const struct {
    const char* what;
    const char* reason;
  } cases[] = {
      {"unsigned", "no signature as its last line"},           {"signed by another key", "does not verify"},
      {"a version raised after signing", "does not verify"},   {"expired", "expired at"},
      {"a byte-order mark before it", "byte-order mark"},      {"cut short", "unsigned or cut short"},
      {"an older serial than one accepted", "lower than 200"}, {"a line it should not have", "line 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer({});
    WriteUpIni(kCurrent);
    StateFiles(program_).WriteUpValue(kSerialKey, "200");
    PublishDatabasePackage(newer, nullptr, "--serial 300");
    const std::string what = c.what;
    const fs::path manifest = server_->Root() / "ver/up.txt";
    const std::string signedText = ReadFile(manifest);
    if (what == "unsigned") {
      server_->Serve("ver/up.txt", signedText.substr(0, signedText.find("signature ")));
    } else if (what == "signed by another key") {
      PublishManifest(newer, "--serial 300", OtherKey());
    } else if (what == "a version raised after signing") {
      server_->Serve("ver/up.txt", "2147483647" + signedText.substr(signedText.find('\r')));
    } else if (what == "expired") {
      PublishManifest(newer, "--serial 300 --valid-days 0");
    } else if (what == "a byte-order mark before it") {
      server_->Serve("ver/up.txt", "\xEF\xBB\xBF" + signedText);
    } else if (what == "cut short") {
      server_->Serve("ver/up.txt", signedText.substr(0, signedText.size() / 2));
    } else if (what == "an older serial than one accepted") {
      PublishManifest(newer, "--serial 100");
    } else if (what == "a line it should not have") {
      // Signed as it stands, but not in the manifest's form.
      const std::size_t signature = signedText.find("signature ");
      const std::string body = signedText.substr(0, signature) + "comment hello\r\n";
      server_->Serve("ver/up.txt",
                     body + "signature " + common::Sign(body, FirstLine(ReadFile(PrivateKey()))) + "\r\n");
    }
    const std::string before = State();

    const Run run = CheckNow();

    EXPECT_EQ(run.error, common::ErrorKind::Failed);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.messages, std::vector<std::string>{kConnectionError});
    EXPECT_NE(run.reasons.find(c.reason), std::string::npos) << run.reasons;
    EXPECT_EQ(State(), before);
    EXPECT_EQ(server_->RequestedPaths(), std::vector<std::string>{"/ver/up.txt"});
  }
}

// The publisher's manifests over time: each later one is taken, an earlier one served again is refused
// (it would roll the database back, or freeze it at that state), and the highest serial is kept.
TEST_F(UpdateRunTest, AnOlderSignedSiteServedAfterANewerOneIsRefused) {
  WriteUpIni(kCurrent);
  PublishDatabasePackage(With(kCurrent, 0, "1.0.6"), nullptr, "--serial 100");
  const std::string older = ReadFile(server_->Root() / "ver/up.txt");
  const std::string olderPackage = ReadFile(server_->Root() / "data/data.7z");
  EXPECT_EQ(CheckNow().outcome, UpdateOutcome::Updated);
  EXPECT_EQ(Up(kSerialKey), "100");

  const std::string newest = PublishDatabasePackage(With(kCurrent, 0, "1.0.7"), nullptr, "--serial 200");
  EXPECT_EQ(CheckNow().outcome, UpdateOutcome::Updated);
  EXPECT_EQ(Up(kSerialKey), "200");

  server_->Serve("ver/up.txt", older);
  server_->Serve("data/data.7z", olderPackage);
  const Run replay = CheckNow();
  EXPECT_EQ(replay.error, common::ErrorKind::Failed);
  EXPECT_NE(replay.reasons.find("serial 100 is lower than 200"), std::string::npos) << replay.reasons;
  EXPECT_EQ(ReadFile(program_ / "data/lib70.dat"), newest);
  EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.7");
  EXPECT_EQ(Up(kSerialKey), "200");

  // The same manifest again is no replay: nothing new.
  PublishDatabasePackage(With(kCurrent, 0, "1.0.7"), nullptr, "--serial 200");
  EXPECT_EQ(CheckNow().outcome, UpdateOutcome::NothingNew);
}

TEST_F(UpdateRunTest, NoManifestIsAConnectionError) {
  for (const std::vector<std::string>& faults :
       {std::vector<std::string>{"missing"}, std::vector<std::string>{"stall=1@/ver/*"}}) {
    StartServer(faults);
    WriteUpIni(kCurrent);
    // Not even one an earlier run may have left.
    WriteFile(program_ / "Temp/up.txt", "9\r\n9\r\n9\r\n9\r\n9\r\n");
    const Run run = CheckNow();
    EXPECT_EQ(run.error, common::ErrorKind::Failed);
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
  EXPECT_EQ(run.error, common::ErrorKind::Failed);
  EXPECT_EQ(run.messages.back(), kConnectionError);
}

TEST_F(UpdateRunTest, TwoRunsOfASessionEachAddTheirRows) {
  WriteUpIni(kCurrent);
  PublishDatabasePackage(With(kCurrent, 0, "1.0.6"));
  const Run first = CheckNow();
  const std::string heuristics = PackUpdate({{"lib64.dat", NewListFile("lib64.dat", "Search with More")}});
  Publish("data/updata.7z", heuristics);
  PublishManifest(With(With(kCurrent, 0, "1.0.6"), 1, "1.0.4"));
  const Run second = CheckNow();
  EXPECT_EQ(first.rows, std::vector<std::string>{"Database Updates"});
  EXPECT_EQ(second.rows, std::vector<std::string>{"Heurist Updates"});
  EXPECT_EQ(second.messages, std::vector<std::string>{kSuccessful});
  EXPECT_EQ(Up(up::kHeuristicsVersion), "1.0.4");
  EXPECT_EQ(Up(up::kHeuristicsDate), common::ShortDate());
  EXPECT_EQ(Up(up::kDatabaseVersion), "1.0.6");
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
