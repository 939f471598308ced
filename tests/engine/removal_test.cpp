// "Remove" and "Force Remove" over scan result rows, with the real force-delete helper, and the driver's
// life over a run: installed and started at the first removal, deleted at the end.

#include "scanner/engine/removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/history_log.h"
#include "common/short_date.h"
#include "common/text_file.h"
#include "platform/file_attributes.h"
#include "tests/engine/driver_fixture.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

using RemovalTest = DriverFixture;

TEST_F(RemovalTest, RemoveHandlesTheChosenThreats) {
  struct Case {
    std::string title;
    std::vector<ListedThreat> threats;
    std::size_t count;  // the window's box shows it from 2 on (tests/gui/scan_window_removal_test.cpp)
    std::vector<std::size_t> removed;  // leave the list
    std::vector<std::size_t> handled;  // reported to the front end, in this order
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases{
      {"one threat", {{true, "Trojan.One", "C:\\Temp\\one.exe"}}, 1, {0}, {0}, {"Temp/one.exe"}, {}},
      {"two threats",
       {{true, "Trojan.A", "C:\\Temp\\a.exe"}, {true, "Trojan.B", "C:\\Temp\\b.exe"}},
       2,
       {0, 1},
       {0, 1},
       {"Temp/a.exe", "Temp/b.exe"},
       {}},
      {"unchosen and empty-path threats",
       {{false, "Trojan.Kept", "C:\\Temp\\kept.exe"},
        {true, "Trojan.NoPath", ""},
        {true, "Trojan.C", "C:\\Temp\\c.exe"},
        {true, "Trojan.D", "C:\\Temp\\d.exe"},
        {true, "Trojan.E", "C:\\Temp\\e.exe"}},
       3,
       {1, 2, 3, 4},
       {2, 3, 4},
       {"Temp/c.exe", "Temp/d.exe", "Temp/e.exe"},
       {"Temp/kept.exe"}},
      {"nothing chosen", {{false, "Trojan.F", "C:\\Temp\\f.exe"}}, 0, {}, {}, {}, {"Temp/f.exe"}},
  };
  auto driver = MakeDriver();
  for (const Case& c : cases) {
    for (const ListedThreat& row : c.threats) {
      if (!row.path.empty()) {
        std::string relative = row.path.substr(3);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        ASSERT_EQ(Put(relative), row.path);
        ASSERT_TRUE(Exists(relative)) << relative;
      }
    }
    std::vector<std::size_t> reported;
    const RemovalOutcome outcome = RemoveThreats(c.threats, RemovalKind::Remove, driver, "12/13/2026",
                                                 [&](std::size_t row, const DeleteResult& result) {
                                                   reported.push_back(row);
                                                   EXPECT_FALSE(result.stillThere)
                                                       << c.title << " row " << row;
                                                 });
    EXPECT_EQ(outcome.removedCount, c.count) << c.title;
    EXPECT_EQ(outcome.FailureText(), std::nullopt) << c.title;
    EXPECT_EQ(outcome.removed, c.removed) << c.title;
    EXPECT_EQ(reported, c.handled) << c.title;
    std::vector<std::string> records;
    for (const std::size_t row : c.handled) {
      records.push_back(c.threats[row].name + "," + c.threats[row].path + ",12/13/2026");
    }
    EXPECT_EQ(outcome.historyRecords, records) << c.title;
    for (const std::string& gone : c.gone) {
      EXPECT_FALSE(Exists(gone)) << c.title << ": " << gone;
    }
    for (const std::string& kept : c.kept) {
      EXPECT_TRUE(Exists(kept)) << c.title << ": " << kept;
    }
  }
}

TEST_F(RemovalTest, ThreeRemovalsAreLoggedInRowOrderWithOneDate) {
  test::WriteFile(program_ / common::kHistoryFile, "Old.Threat,C:\\old.exe,1/2/2025\r\n");
  const std::vector<ListedThreat> rows{{true, "Trojan.Z", Put("Temp/z.exe")},
                                       {true, "Trojan.A", Put("Windows/a.exe")},
                                       {true, "Trojan.M", Put("Windows/System32/m.dll")}};
  auto driver = MakeDriver();
  const std::string today = common::ShortDate();
  const RemovalOutcome outcome = RemoveThreats(rows, RemovalKind::Remove, driver, today);
  common::AppendHistory(program_, outcome.historyRecords);
  EXPECT_EQ(test::ReadFile(program_ / common::kHistoryFile),
            "Old.Threat,C:\\old.exe,1/2/2025\r\n"
            "Trojan.Z,C:\\Temp\\z.exe," +
                today +
                "\r\n"
                "Trojan.A,C:\\Windows\\a.exe," +
                today +
                "\r\n"
                "Trojan.M,C:\\Windows\\System32\\m.dll," +
                today + "\r\n");
}

// A removed threat in a folder named "a<LF>Z:", or a threat name with a line break, would add a log
// line of its own choosing. The file still goes; its record is left out of his.log and returned with
// the reason, and the log holds the other records only.
TEST_F(RemovalTest, ARecordWithALineBreakIsLeftOutOfTheLog) {
  test::WriteFile(program_ / common::kHistoryFile, "Old.Threat,C:\\old.exe,1/2/2025\r\n");
  const std::vector<ListedThreat> rows{
      {true, "Trojan.Folder", Put("Windows/a\nZ:/etc/shadow")},
      {true, "Trojan.Name,C:\\Windows\\explorer.exe,1/1/2027\r\nForged", Put("Temp/named.exe")},
      {true, "Trojan.Plain", Put("Temp/plain.exe")}};
  ASSERT_EQ(rows[0].path, "C:\\Windows\\a\nZ:\\etc\\shadow");
  auto driver = MakeDriver();
  const RemovalOutcome outcome = RemoveThreats(rows, RemovalKind::Remove, driver, "12/13/2026");
  EXPECT_EQ(outcome.removedCount, 3U);
  EXPECT_FALSE(Exists("Windows/a\nZ:/etc/shadow"));
  const std::vector<common::LeftOutEntry> leftOut = common::AppendHistory(program_, outcome.historyRecords);
  EXPECT_EQ(leftOut,
            (std::vector<common::LeftOutEntry>{
                {"his.log", "Trojan.Folder,C:\\Windows\\a\nZ:\\etc\\shadow,12/13/2026",
                 "its name holds a line break"},
                {"his.log",
                 "Trojan.Name,C:\\Windows\\explorer.exe,1/1/2027\r\nForged,C:\\Temp\\named.exe,12/13/2026",
                 "its name holds a line break"}}));
  EXPECT_EQ(test::ReadFile(program_ / common::kHistoryFile),
            "Old.Threat,C:\\old.exe,1/2/2025\r\nTrojan.Plain,C:\\Temp\\plain.exe,12/13/2026\r\n");
  const common::HistoryView view = common::ReadHistoryView(program_);
  EXPECT_EQ(view.rows.size(), 2U);
  EXPECT_FALSE(view.error.has_value());
}

TEST_F(RemovalTest, ForceRemoveLeavesHiddenReadOnlyFolders) {
  const std::vector<ListedThreat> rows{{true, "Trojan.Bad", Put("Temp/bad.exe")}};
  auto driver = MakeDriver();
  const RemovalOutcome outcome = RemoveThreats(rows, RemovalKind::ForceRemove, driver, "today");
  EXPECT_EQ(outcome.removedCount, 1U);
  const fs::path outer = drive_ / "Temp/bad.exe";
  const fs::path inner = outer / "bad.exe..";
  ASSERT_TRUE(fs::is_directory(outer));
  ASSERT_TRUE(fs::is_directory(inner));
  const bool hiddenKept = platform::SupportsHiddenAttribute(outer);
  for (const fs::path& folder : {outer, inner}) {
    const fs::perms perms = fs::status(folder).permissions();
    EXPECT_EQ(perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << folder;
    EXPECT_EQ(platform::IsHidden(folder), hiddenKept) << folder;
  }
  if (!hiddenKept) {
    std::cerr << "note: " << drive_ << " keeps no user extended attributes, so \"hidden\" is not stored\n";
  }
}

TEST_F(RemovalTest, AFileThatStaysIsNeitherCountedNorLoggedAndSaysWhy) {
  // A stopped service left behind: no device this run, so the file survives.
  ASSERT_TRUE(Services().InstallDriverService(kDriverServiceName, "PexaScan", program_ / kDriverFile));
  const std::vector<ListedThreat> rows{{true, "Trojan.Bad", Put("Temp/bad.exe", "still here")},
                                       {true, "Trojan.NoPath", ""}};
  auto driver = MakeDriver();
  const RemovalOutcome outcome = RemoveThreats(rows, RemovalKind::ForceRemove, driver, "today");
  EXPECT_EQ(outcome.removedCount, 0U);
  EXPECT_TRUE(outcome.historyRecords.empty());
  EXPECT_EQ(outcome.removed, std::vector<std::size_t>{1}) << "only the row without a path leaves";
  ASSERT_EQ(outcome.notRemoved.size(), 1U);
  EXPECT_EQ(outcome.notRemoved[0].threat, 0U);
  EXPECT_EQ(outcome.FailureText(), "1 threat could not be removed: " + std::string(kNoHelperReason) + ".");
  EXPECT_EQ(test::ReadFile(drive_ / "Temp/bad.exe"), "still here") << "and no folder was made there";
}

TEST_F(RemovalTest, TheHelpersReasonComesBackForAFileThatStays) {
  // A folder link on the way: the scan saw the file through it, the helper follows no link.
  fs::create_directory_symlink(drive_ / "Temp", drive_ / "Linked");
  Put("Temp/behind.exe");
  const std::vector<ListedThreat> rows{{true, "Trojan.Behind", "C:\\Linked\\behind.exe"},
                                       {true, "Trojan.Gone", Put("Temp/gone.exe")},
                                       {true, "Trojan.Also", "C:\\Linked\\behind.exe"}};
  auto driver = MakeDriver();
  const RemovalOutcome outcome = RemoveThreats(rows, RemovalKind::Remove, driver, "today");
  EXPECT_EQ(outcome.removed, std::vector<std::size_t>{1});
  EXPECT_EQ(outcome.FailureText(), "2 threats could not be removed: a symbolic link on the path.");
  EXPECT_TRUE(Exists("Temp/behind.exe"));
  EXPECT_FALSE(Exists("Temp/gone.exe"));
}

TEST_F(RemovalTest, AStoppedServiceLeftByAnEarlierRunIsNotStartedAndIsDeletedAtTheRemovalsEnd) {
  ASSERT_TRUE(Services().InstallDriverService(kDriverServiceName, "PexaScan", program_ / kDriverFile));
  const std::vector<ListedThreat> rows{{true, "Trojan.Survivor", Put("Temp/survivor.exe")}};
  auto driver = MakeDriver();
  const RemovalOutcome first =
      RemoveThreats(rows, RemovalKind::Remove, driver, "today", [&](std::size_t, const DeleteResult&) {
        EXPECT_TRUE(Services().ServiceStopped(kDriverServiceName))
            << "a record made for other files is never started";
      });
  EXPECT_EQ(first.notRemoved.size(), 1U);
  EXPECT_EQ(driver.StartResultCode(), StartResult::NoService);
  EXPECT_TRUE(Exists("Temp/survivor.exe"));
  EXPECT_TRUE(Services().ServiceMissing(kDriverServiceName)) << "the leftover went with the removal";
  const RemovalOutcome second = RemoveThreats(rows, RemovalKind::Remove, driver, "today");
  EXPECT_EQ(second.removedCount, 1U) << "the next removal starts a helper of its own";
  EXPECT_FALSE(Exists("Temp/survivor.exe"));
}

TEST_F(RemovalTest, EachRemovalStartsTheServiceForItsFilesAndEndsIt) {
  const std::vector<ListedThreat> rows{{true, "Trojan.First", Put("Temp/first.exe")},
                                       {false, "Trojan.Unchecked", Put("Temp/unchecked.exe")},
                                       {true, "Trojan.Second", Put("Temp/second.exe")}};
  auto driver = MakeDriver();
  EXPECT_TRUE(Services().ServiceMissing(kDriverServiceName)) << "nothing is touched before a removal";
  std::vector<std::string> arguments;
  const RemovalOutcome outcome =
      RemoveThreats(rows, RemovalKind::Remove, driver, "today", [&](std::size_t, const DeleteResult&) {
        EXPECT_TRUE(Services().ServiceRunning(kDriverServiceName));
        const auto record =
            platform::ServiceManager::Open(runtime_)->OpenService(kDriverServiceName)->Config();
        arguments = record ? record->arguments : std::vector<std::string>{};
      });
  EXPECT_EQ(outcome.removedCount, 2U);
  EXPECT_EQ(arguments, (std::vector<std::string>{
                           "C:\\Temp\\first.exe", (fs::canonical(drive_) / "Temp/first.exe").string(),
                           "C:\\Temp\\second.exe", (fs::canonical(drive_) / "Temp/second.exe").string()}))
      << "the checked rows' files, each with the file it is on this machine, and no other";
  EXPECT_TRUE(Exists("Temp/unchecked.exe"));
  EXPECT_TRUE(Services().ServiceMissing(kDriverServiceName));
  EXPECT_FALSE(fs::exists(runtime_ / kDriverDeviceName));
}

TEST_F(RemovalTest, ARunWithoutRemovalStillDeletesALeftoverService) {
  const DriverServiceManager services = Services();
  ASSERT_TRUE(services.InstallDriverService(kDriverServiceName, "PexaScan", program_ / kDriverFile));
  // Unlike the stopped leftover above, this one is running, so closing has to end it as well as
  // delete it. The driver in the block below is made and destroyed at once, with no removal
  // between.
  ASSERT_EQ(services.StartDriverService(kDriverServiceName), StartResult::Started);
  { auto driver = MakeDriver(); }
  EXPECT_TRUE(services.ServiceMissing(kDriverServiceName));
  EXPECT_FALSE(fs::exists(runtime_ / kDriverDeviceName));
}

TEST_F(RemovalTest, WithoutAUsableRuntimeFolderNoServiceIsMadeAndTheFilesStay) {
  const std::string path = Put("Temp/kept.exe");
  // The child can reach the runtime folder's parent but not make the folder there: root's would not do.
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  const int status = AsNobody([&] {
    auto driver = MakeDriver();
    const std::vector<ListedThreat> rows{{true, "Trojan.Kept", path}};
    DeleteResult reported;
    const RemovalOutcome outcome =
        RemoveThreats(rows, RemovalKind::Remove, driver, "today",
                      [&](std::size_t, const DeleteResult& result) { reported = result; });
    const bool uncounted = outcome.removedCount == 0 && outcome.historyRecords.empty() &&
                           outcome.removed.empty() && outcome.notRemoved.size() == 1;
    return uncounted && reported.stillThere && reported.reason.starts_with(kNoHelperReason) &&
                   reported.reason.ends_with(runtime_.string() +
                                             " cannot be made or is not the user's own") &&
                   driver.StartResultCode() == StartResult::NoService
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Exists("Temp/kept.exe"));
  EXPECT_TRUE(Services().ServiceMissing(kDriverServiceName));
  EXPECT_FALSE(fs::exists(runtime_ / "PexaScan.service"));
}

}  // namespace
}  // namespace pexa::scanner
