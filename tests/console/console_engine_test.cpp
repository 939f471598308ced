// The console's rules without a window: state files, the autostart entry and the update reminder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/file_error.h"
#include "common/short_date.h"
#include "console/engine/autostart.h"
#include "console/engine/state_files.h"
#include "console/engine/update_reminder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class StateFilesTest : public testing::Test {
 protected:
  test::TempDir dir_;
  StateFiles files_{dir_.Path()};
};

TEST_F(StateFilesTest, MissingFilesGiveTheDefaults) {
  for (const char* key :
       {setting::kRootkits, setting::kSpywareHeuristics, setting::kSkipLargeFiles, setting::kExecutablesOnly,
        setting::kStartWithSession, setting::kUpdateBeforeScan, setting::kUpdateReminder}) {
    EXPECT_TRUE(files_.ReadSetting(key)) << key;
  }
  EXPECT_EQ(files_.ReadUpValue(up::kDatabaseVersion), kNoUpdateRun);
  EXPECT_EQ(files_.ReadUpValue(up::kDatabaseDate), kNoUpdateRun);
  EXPECT_EQ(files_.ReadScanValue(scan::kDate), kNoScanRun);
  EXPECT_EQ(files_.ReadScanValue(scan::kMode), kNoScanRun);
  EXPECT_FALSE(fs::exists(dir_ / kSettingFile));
}

TEST_F(StateFilesTest, ValuesReadAsStored) {
  test::WriteFile(dir_ / kSettingFile, "[set]\r\nValue1=0\r\nValue2=7\r\nValue3=no\r\n");
  test::WriteFile(dir_ / kUpFile, "[Ver]\r\nup1=0\r\nup3=2.0.1\r\nDate1=12/01/26\r\n");
  test::WriteFile(dir_ / kScanFile, "[Scan]\r\nmode=0\r\n");
  EXPECT_FALSE(files_.ReadSetting(setting::kRootkits));
  EXPECT_TRUE(files_.ReadSetting(setting::kSpywareHeuristics));
  EXPECT_TRUE(files_.ReadSetting(setting::kSkipLargeFiles)) << "not an integer reads as checked";
  EXPECT_EQ(files_.ReadUpValue(up::kDatabaseVersion), kNoUpdateRun) << "\"0\" is no update";
  EXPECT_EQ(files_.ReadUpValue(up::kProductVersion), "2.0.1");
  EXPECT_EQ(files_.ReadUpValue(up::kDatabaseDate), "12/01/26") << "keys match ignoring case";
  EXPECT_EQ(files_.ReadScanValue(scan::kMode), "0") << "Scan.ini keeps a \"0\"";
}

TEST_F(StateFilesTest, RecordScanWritesTheDateThenTheMode) {
  const auto when = sys_days{year{2026} / 3 / 4} + hours{12};
  files_.RecordScan("Full Scan", when);
  EXPECT_EQ(test::ReadFile(dir_ / kScanFile), "[Scan]\r\nDate=" + ShortDate(when) + "\r\nmode=Full Scan\r\n");
  EXPECT_EQ(files_.ReadScanValue(scan::kDate), ShortDate(when));

  const StateFiles nowhere(dir_ / "missing folder");
  EXPECT_THROW(nowhere.RecordScan("Quick Scan"), FileOpenError);
}

TEST(ReminderDaysIndex, SelectsTwoToTenOnly) {
  const struct {
    const char* date4;
    std::optional<int> index;
  } cases[] = {{"2", 0},
               {"7", 5},
               {"10", 8},
               {"11", std::nullopt},
               {"1", std::nullopt},
               {"", std::nullopt},
               {"No Update Run", std::nullopt},
               {"5 days", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReminderDaysIndex(c.date4), c.index) << c.date4;
  }
}

TEST(ShortDateParse, ReadsBackWhatWasWrittenAndNothingElse) {
  const auto when = sys_days{year{2026} / 12 / 13} + hours{12};
  EXPECT_EQ(ParseShortDate(ShortDate(when)), year{2026} / 12 / 13);
  for (const char* text : {"", "2026-12-13", "13.12.2026", "12/13/26 junk", "02/30/26", "No Update Run"}) {
    EXPECT_EQ(ParseShortDate(text), std::nullopt) << text;
  }
}

TEST(UpdateReminder, AsksWhenTheLastUpdateIsAsOldAsTheInterval) {
  // Today 2026-12-13, 15:30 local time.
  const local_seconds now = local_days{year{2026} / 12 / 13} + hours{15} + minutes{30};
  const auto date = [](int day) { return ShortDate(sys_days{year{2026} / 12 / day} + hours{12}); };
  const struct {
    const char* title;
    bool checked;
    std::string date1;
    std::string date4;
    ReminderQuestion question;
  } cases[] = {
      {"updated today", true, date(13), "2", ReminderQuestion::None},
      {"yesterday, interval 2", true, date(12), "2", ReminderQuestion::None},
      {"the day before yesterday", true, date(11), "2", ReminderQuestion::Overdue},
      {"three days ahead: the age has no sign", true, date(16), "2", ReminderQuestion::Overdue},
      {"a date that no longer parses", true, "2026-12-13", "2", ReminderQuestion::Overdue},
      {"no interval stored", true, date(13), kNoUpdateRun, ReminderQuestion::Overdue},
      {"never updated", true, kNoUpdateRun, "2", ReminderQuestion::NeverUpdated},
      {"box unchecked on screen", false, kNoUpdateRun, "2", ReminderQuestion::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateReminderQuestion(c.checked, c.date1, c.date4, now), c.question) << c.title;
  }
}

class AutostartTest : public testing::Test {
 protected:
  AutostartTest() { ::setenv("PEXA_AUTOSTART_DIR", (dir_ / "autostart").c_str(), 1); }
  ~AutostartTest() override { ::unsetenv("PEXA_AUTOSTART_DIR"); }
  test::TempDir dir_;
};

TEST_F(AutostartTest, TheEntryStartsTheConsoleWithAnArgument) {
  EXPECT_EQ(AutostartEntryPath(), dir_ / "autostart" / "Pexa VazaZaruzir.desktop");
  EXPECT_FALSE(AutostartEntryExists());
  EnableAutostart("/opt/pexa/PexaVazaZaruzir");
  EXPECT_EQ(test::ReadFile(AutostartEntryPath()),
            "[Desktop Entry]\r\nType=Application\r\nName=Pexa VazaZaruzir\r\n"
            "Exec=\"/opt/pexa/PexaVazaZaruzir\" /EN\r\nTerminal=false\r\n");
  DisableAutostart();
  EXPECT_FALSE(AutostartEntryExists());
  DisableAutostart();  // absent: nothing happens
}

TEST(AutostartFolder, TheUsersOwnConfigurationFolder) {
  const struct {
    std::optional<std::string> configHome;
    std::string expected;
  } cases[] = {
      {"/cfg", "/cfg/autostart/Pexa VazaZaruzir.desktop"},
      {std::nullopt, "/home/a/.config/autostart/Pexa VazaZaruzir.desktop"},
      {"relative", "/home/a/.config/autostart/Pexa VazaZaruzir.desktop"},
  };
  for (const auto& c : cases) {
    const test::ScopedEnvironment environment{
        {"PEXA_AUTOSTART_DIR", std::nullopt}, {"XDG_CONFIG_HOME", c.configHome}, {"HOME", "/home/a"}};
    EXPECT_EQ(AutostartEntryPath(), std::filesystem::path(c.expected)) << c.configHome.value_or("(unset)");
  }
}

TEST_F(AutostartTest, AnExistingEntryIsKeptWhateverItHolds) {
  test::WriteFile(AutostartEntryPath(), "[Desktop Entry]\nExec=/elsewhere/PexaVazaZaruzir /EN\n");
  EnableAutostart("/opt/pexa/PexaVazaZaruzir");
  EXPECT_EQ(test::ReadFile(AutostartEntryPath()), "[Desktop Entry]\nExec=/elsewhere/PexaVazaZaruzir /EN\n");
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsAnError) {
  test::WriteFile(dir_ / "autostart", "a file where the folder should be");
  EXPECT_THROW(EnableAutostart("/opt/pexa/PexaVazaZaruzir"), FileOpenError);
}

TEST(AutostartExec, QuotesAndEscapesAsTheDesktopEntrySpecificationSays) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/opt/pexa/PexaVazaZaruzir", R"("/opt/pexa/PexaVazaZaruzir" /EN)"},
      {"/home/a b/Pexa", R"("/home/a b/Pexa" /EN)"},
      {"/x/$HOME/`id`/\"q\"", R"("/x/\\$HOME/\\`id\\`/\\"q\\"" /EN)"},
      {"/x/back\\slash", R"("/x/back\\\\slash" /EN)"},
      {"/x/100%u", R"("/x/100%%u" /EN)"},
      {"/x/line\nbreak", R"("/x/line\nbreak" /EN)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutostartExec(c.program), c.exec) << c.program;
  }
}

}  // namespace
}  // namespace pexa::console
