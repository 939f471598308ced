// The console's rules without a window: state files, the autostart entry and the update reminder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
  // Declared before files_, which takes its path while the fixture is being constructed.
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
  // Reading a default must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(dir_ / kSettingFile));
}

TEST_F(StateFilesTest, ValuesReadAsStored) {
  // Only the 0 reads as unchecked. The 7 shows that a number other than 1 still counts as checked,
  // and the word that is no number falls back to the same default as a missing key.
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
  // Noon UTC is the same calendar day in zones from twelve hours behind to just under twelve
  // ahead, so a conversion to local time there cannot shift the date.
  const auto when = sys_days{year{2026} / 3 / 4} + hours{12};
  files_.RecordScan("Full Scan", when);
  EXPECT_EQ(test::ReadFile(dir_ / kScanFile),
            "[Scan]\r\nDate=" + common::ShortDate(when) + "\r\nmode=Full Scan\r\n");
  EXPECT_EQ(files_.ReadScanValue(scan::kDate), common::ShortDate(when));

  // Constructing on a missing folder succeeds; the error comes with the first write, which does
  // not create the folder.
  const StateFiles nowhere(dir_ / "missing folder");
  EXPECT_THROW(nowhere.RecordScan("Quick Scan"), common::FileOpenError);
}

TEST(ReminderDays, TwoToTenAsStoredElseSeven) {
  // Text that is not wholly a number from 2 to 10 gives 7, so "5 days" is not read as 5. The
  // drop-down starts at two days, which makes its index the days less 2: "10" is item 8, and "11"
  // falls back to 7 days, item 5.
  const struct {
    const char* date4;
    int days;
  } cases[] = {{"2", 2}, {"7", 7},          {"10", 10},    {"11", 7}, {"1", 7},
               {"", 7},  {kNoUpdateRun, 7}, {"5 days", 7}, {"-3", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReminderDays(c.date4), c.days) << c.date4;
    EXPECT_EQ(ReminderDaysIndex(c.date4), c.days - 2) << "the drop-down's item for " << c.date4;
  }
}

TEST(ShortDateParse, ReadsEveryCommonFormOfARealDate) {
  // The reference day for the age limit: 12/14/1926 is one day short of 100 years before it and
  // still reads, while the same day in 1925 is too old.
  const year_month_day today = year{2026} / 12 / 13;
  const year_month_day dec14 = year{2026} / 12 / 14;
  ::setenv("LC_ALL", "C", 1);
  // The separator decides the order: slashes put the month first, dots the day, so 1/2/2027 and
  // 2.1.2027 are both 2 January. A two-digit year reads with slashes but not with dots, and text
  // left over after the date makes the whole string invalid.
  const struct {
    const char* text{};
    std::optional<year_month_day> date;
  } cases[] = {
      {"12/14/26", dec14},    // the C locale's
      {"12/14/2026", dec14},  // M/D/YYYY
      {"1/2/2027", year{2027} / 1 / 2},
      {"14.12.2026", dec14},  // D.M.YYYY
      {"2.1.2027", year{2027} / 1 / 2},
      {"2026-12-14", dec14},  // YYYY-MM-DD
      {"12/14/1926", year{1926} / 12 / 14},
      {"12/14/1925", std::nullopt},  // more than 100 years ago
      {"0026-12-14", std::nullopt},
      {"02/30/26", std::nullopt},
      {"30.2.2026", std::nullopt},
      {"14.12.26", std::nullopt},
      {"12/13/26 junk", std::nullopt},
      {"12/14/20266", std::nullopt},
      {"2026-12", std::nullopt},
      {"", std::nullopt},
      {kNoUpdateRun, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::ParseShortDate(c.text, today), c.date) << c.text;
  }
  ::unsetenv("LC_ALL");
}

// Locales of our own, made with localedef into a private folder that LOCPATH names: the machine's
// generated set is left as it is.
class LocaleDatesTest : public testing::Test {
 protected:
  // Runs once, before the suite's first test. The result of localedef is not checked here; SetUp
  // looks for the files it should have made.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test::TempDir>();
    for (const char* name : {"de_DE", "en_US"}) {
      const std::string target = (*folder_ / (std::string(name) + ".UTF-8")).string();
      test::RunCommand("localedef -i " + std::string(name) + " -f UTF-8 '" + target + "' 2>/dev/null");
    }
    ::setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("LOCPATH");
    ::unsetenv("LC_ALL");
    folder_.reset();
  }
  void SetUp() override {
    for (const char* name : {"de_DE", "en_US"}) {
      // LC_TIME is the part of a locale that holds its date formats. A skip raised in SetUp keeps
      // the test body from running, so a machine without the locale sources does not report a
      // failure.
      if (!fs::exists(*folder_ / (std::string(name) + ".UTF-8") / "LC_TIME")) {
        GTEST_SKIP() << "localedef could not make " << name
                     << ".UTF-8 (is Debian's locales package installed?)";
      }
    }
  }
  // Static because the suite-wide hooks are static, and a pointer so that they decide when the
  // folder is made and removed.
  static inline std::unique_ptr<test::TempDir>
      folder_;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): made once per suite
};

TEST_F(LocaleDatesTest, ADateWrittenUnderOneLocaleReadsUnderEach) {
  const auto when = sys_days{year{2026} / 12 / 14} + hours{12};
  const local_seconds now = local_days{year{2026} / 12 / 14} + hours{15};
  const struct {
    const char* locale;
    const char* written;
  } writers[] = {{"de_DE.UTF-8", "14.12.2026"}, {"en_US.UTF-8", "12/14/2026"}, {"C", "12/14/26"}};
  for (const auto& writer : writers) {
    const test::TempDir dir;
    const StateFiles files(dir.Path());
    ::setenv("LC_ALL", writer.locale, 1);
    files.WriteUpValue(up::kDatabaseDate, common::ShortDate(when));
    ASSERT_EQ(files.ReadUpValue(up::kDatabaseDate), writer.written) << writer.locale;
    // The stored text stays as it was written; only the locale of the reader changes. With three
    // writers this covers nine pairs.
    for (const char* reader : {"de_DE.UTF-8", "en_US.UTF-8", "C"}) {
      ::setenv("LC_ALL", reader, 1);
      const std::string date1 = files.ReadUpValue(up::kDatabaseDate);
      EXPECT_EQ(common::ParseShortDate(date1, year{2026} / 12 / 14), year{2026} / 12 / 14)
          << writer.locale << " read under " << reader;
      // An update made today has age 0, below the interval of 2. A date that failed to parse would
      // give Overdue instead, so this also catches a form the reader does not know.
      EXPECT_EQ(UpdateReminderQuestion(true, date1, "2", now), ReminderQuestion::None)
          << "right after an update, " << writer.locale << " read under " << reader;
    }
  }
}

TEST(UpdateReminder, AsksWhenTheLastUpdateIsAsOldAsTheInterval) {
  // Today 2026-12-13, 15:30 local time.
  const local_seconds now = local_days{year{2026} / 12 / 13} + hours{15} + minutes{30};
  const auto date = [](int day) { return common::ShortDate(sys_days{year{2026} / 12 / day} + hours{12}); };
  // The question comes once the age in days reaches the interval. With an interval of 2, the 12th
  // is one day old and stays quiet, while the 11th asks. Without a usable interval it is 7: the
  // 7th is six days old, the 6th is seven. The 16th counts as three days old because the sign is
  // dropped. An unchecked box wins even over a missing update.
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
      {"a date in no known form", true, "13 Dec 2026", "2", ReminderQuestion::Overdue},
      {"no interval stored: seven days", true, date(7), kNoUpdateRun, ReminderQuestion::None},
      {"no interval stored, a week old", true, date(6), kNoUpdateRun, ReminderQuestion::Overdue},
      {"interval out of range: seven days", true, date(7), "11", ReminderQuestion::None},
      {"never updated", true, kNoUpdateRun, "2", ReminderQuestion::NeverUpdated},
      {"box unchecked on screen", false, kNoUpdateRun, "2", ReminderQuestion::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateReminderQuestion(c.checked, c.date1, c.date4, now), c.question) << c.title;
  }
}

class AutostartTest : public testing::Test {
 protected:
  // Redirects the entry into the temporary folder, so that the tests leave the autostart folder of
  // the user running them alone. The folder itself is not made here: EnableAutostart has to create
  // it.
  void SetUp() override { ::setenv("PEXA_AUTOSTART_DIR", (dir_ / "autostart").c_str(), 1); }
  void TearDown() override { ::unsetenv("PEXA_AUTOSTART_DIR"); }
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
    // The override is unset because it would otherwise decide the path. A relative XDG_CONFIG_HOME
    // is treated as if it were unset, which leads to .config below HOME.
    const test::ScopedEnvironment environment{
        {"PEXA_AUTOSTART_DIR", std::nullopt}, {"XDG_CONFIG_HOME", c.configHome}, {"HOME", "/home/a"}};
    EXPECT_EQ(AutostartEntryPath(), std::filesystem::path(c.expected)) << c.configHome.value_or("(unset)");
  }
}

TEST_F(AutostartTest, AnExistingEntryIsKeptWhateverItHolds) {
  test::WriteFile(AutostartEntryPath(), "[Desktop Entry]\nExec=/elsewhere/PexaVazaZaruzir /EN\n");
  // Enabling does not rewrite an entry that is already there, even one that starts a program from
  // another folder.
  EnableAutostart("/opt/pexa/PexaVazaZaruzir");
  EXPECT_EQ(test::ReadFile(AutostartEntryPath()), "[Desktop Entry]\nExec=/elsewhere/PexaVazaZaruzir /EN\n");
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsAnError) {
  // A plain file in the folder's place makes the creation fail even for root, whom missing
  // permissions would not stop.
  test::WriteFile(dir_ / "autostart", "a file where the folder should be");
  EXPECT_THROW(EnableAutostart("/opt/pexa/PexaVazaZaruzir"), common::FileOpenError);
}

TEST(AutostartExec, QuotesAndEscapesAsTheDesktopEntrySpecificationSays) {
  // Two layers of escaping meet here. Quoting puts a backslash before a dollar sign, backquote,
  // double quote or backslash, and the desktop file's string rules then double each backslash: $
  // ends up behind two, and one backslash becomes four. A line break is touched by the second
  // layer alone and becomes \n with a single backslash. A percent sign is doubled because it would
  // otherwise begin a field code.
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
