// The history log and the hand-off lists as files: exact bytes, the view's split rules, the failures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/short_date.h"
#include "scanner/engine/hand_off.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// Gives each test a program folder of its own, with the data folder that the digest list goes
// into. No log is made here: a test that needs one writes it first, and the others find it
// missing.
class HistoryTest : public testing::Test {
 protected:
  HistoryTest() { fs::create_directories(program_ / "data"); }
  [[nodiscard]] std::string Read(const std::string& name) const { return test::ReadFile(program_ / name); }

  // Declared before program_, which is built from it: members are initialised in the order of
  // their declaration.
  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
};

// The old part is normalised too: a bare \n becomes \r\n, and a last line without an end gets one,
// so that the first new record does not run into it.
TEST_F(HistoryTest, AppendAddsLinesAfterTheOldOnes) {
  test::WriteFile(program_ / common::kHistoryFile, "Old,C:\\old.exe,1/1/2025\nno line end");
  common::AppendHistory(program_,
                        {"Trojan.A,C:\\a.exe,12/13/2026", "Trojan.B,C:\\b, with comma.exe,12/13/2026"});
  EXPECT_EQ(Read(common::kHistoryFile),
            "Old,C:\\old.exe,1/1/2025\r\nno line end\r\n"
            "Trojan.A,C:\\a.exe,12/13/2026\r\nTrojan.B,C:\\b, with comma.exe,12/13/2026\r\n");
  // An empty list adds nothing, not even a blank line.
  common::AppendHistory(program_, {});
  EXPECT_EQ(Read(common::kHistoryFile),
            "Old,C:\\old.exe,1/1/2025\r\nno line end\r\n"
            "Trojan.A,C:\\a.exe,12/13/2026\r\nTrojan.B,C:\\b, with comma.exe,12/13/2026\r\n");
  // No temporary file is left beside the log.
  for (const auto& entry : fs::directory_iterator(program_)) {
    // rfind with position 0 tests the start of the name only. The log itself passes, as no dot
    // follows its full name.
    EXPECT_EQ(entry.path().filename().string().rfind(std::string(common::kHistoryFile) + ".", 0),
              std::string::npos)
        << entry.path();
  }
}

TEST_F(HistoryTest, AMissingLogIsAnErrorAndIsNotCreated) {
  // Caught by hand because the message is compared as well. FAIL() leaves the test, so the checks
  // after the handler run only once the error was thrown.
  try {
    common::AppendHistory(program_, {"Trojan.A,C:\\a.exe,12/13/2026"});
    FAIL() << "no error";
  } catch (const common::FileOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + (program_ / common::kHistoryFile).string() +
                                             "\". No such file or directory");
  }
  EXPECT_FALSE(fs::exists(program_ / common::kHistoryFile));
  EXPECT_THROW(common::ReadHistoryView(program_), common::FileOpenError);
  EXPECT_THROW(common::HistoryClipboardText(program_), common::FileOpenError);
}

// Commas are not quoted in the log, so a record is cut wherever one stands and only the first
// three pieces become cells. A line with fewer is still shown, as the last row, and the error
// gives its number.
TEST_F(HistoryTest, TheViewSplitsAtEveryCommaAndStopsAtAShortLine) {
  using Cells = std::vector<std::string>;
  struct Case {
    std::string content;
    std::vector<Cells> rows;
    std::string error;  // "" for none
  };
  // An empty file is no error, but a blank line is a record of 0 fields: it gives an empty row and
  // ends the view just as a line of two fields does.
  const std::vector<Case> cases{
      {"", {}, ""},
      {"Trojan.A,C:\\a.exe,12/13/2026\r\nTrojan.B,C:\\b.exe,12/14/2026\r\n",
       {{"Trojan.A", "C:\\a.exe", "12/13/2026"}, {"Trojan.B", "C:\\b.exe", "12/14/2026"}},
       ""},
      // A comma in the path: the date column shows the path's rest, the date is not shown.
      {"Trojan.C,C:\\x,y.exe,12/13/2026\n", {{"Trojan.C", "C:\\x", "y.exe"}}, ""},
      {"Trojan.A,C:\\a.exe,12/13/2026\r\nTrojan.Short,C:\\s.exe\r\nTrojan.Later,C:\\l.exe,12/13/2026\r\n",
       {{"Trojan.A", "C:\\a.exe", "12/13/2026"}, {"Trojan.Short", "C:\\s.exe"}},
       "Line 2 of his.log has 2 of its 3 fields (threat name, path, date); the lines after it are not "
       "listed."},
      {"Trojan.A,C:\\a.exe,12/13/2026\r\n\r\nTrojan.Later,C:\\l.exe,12/13/2026\r\n",
       {{"Trojan.A", "C:\\a.exe", "12/13/2026"}, {}},
       "Line 2 of his.log has 0 of its 3 fields (threat name, path, date); the lines after it are not "
       "listed."},
      {"hand edited\r\n",
       {{"hand edited"}},
       "Line 1 of his.log has 1 of its 3 fields (threat name, path, date); the lines after it are not "
       "listed."},
  };
  for (const Case& c : cases) {
    test::WriteFile(program_ / common::kHistoryFile, c.content);
    const common::HistoryView view = common::ReadHistoryView(program_);
    std::vector<Cells> rows;
    for (const common::HistoryRow& row : view.rows) {
      rows.push_back(row.cells);
    }
    EXPECT_EQ(rows, c.rows) << c.content;
    EXPECT_EQ(view.error.value_or(""), c.error) << c.content;
  }
}

TEST_F(HistoryTest, ClearAllLeavesAnEmptyLog) {
  test::WriteFile(program_ / common::kHistoryFile, "Trojan.A,C:\\a.exe,12/13/2026\r\n");
  // The clipboard text ends its lines with \n where the file has \r\n.
  EXPECT_EQ(common::HistoryClipboardText(program_), "Trojan.A,C:\\a.exe,12/13/2026\n");
  common::ClearHistory(program_);
  // The file has to stay, emptied: appending to a missing log is an error, so deleting it here
  // would make the next append fail.
  ASSERT_TRUE(fs::exists(program_ / common::kHistoryFile));
  EXPECT_EQ(fs::file_size(program_ / common::kHistoryFile), 0U);
  EXPECT_TRUE(common::ReadHistoryView(program_).rows.empty());
  EXPECT_EQ(common::HistoryClipboardText(program_), "");
}

TEST_F(HistoryTest, TheConsoleCreatesAMissingLogAndKeepsAnExistingOne) {
  common::CreateHistoryIfMissing(program_);
  ASSERT_TRUE(fs::exists(program_ / common::kHistoryFile));
  EXPECT_EQ(fs::file_size(program_ / common::kHistoryFile), 0U);

  // With a record in the log, the second call must leave its bytes as they are.
  test::WriteFile(program_ / common::kHistoryFile, "Trojan.A,C:\\a.exe,12/13/2026\r\n");
  common::CreateHistoryIfMissing(program_);
  EXPECT_EQ(Read(common::kHistoryFile), "Trojan.A,C:\\a.exe,12/13/2026\r\n");
}

// The sample list is rewritten in either mode, the digest list in quick mode only. The submitter
// is to start when at least one path was written.
TEST_F(HistoryTest, SubmitSampleWritesEveryPathAndTheDigestsInQuickMode) {
  struct Case {
    std::string title;
    std::vector<std::string> paths;
    bool quick;
    bool startSubmitter;
    std::string sampleList;
    std::string digestList;
  };
  // The second entry is far shorter than the first and is written all the same: the length of a
  // digest is not checked.
  const std::vector<std::string> digests{"0123456789ABCDEF0123456789ABCDEF", "123"};
  const std::string digestText = "0123456789ABCDEF0123456789ABCDEF\r\n123\r\n";
  const std::string oldDigests = "OLD\r\n";
  const std::vector<Case> cases{
      {"every path, in order",
       {"C:\\Windows\\odd.dll", "C:\\Windows\\unchecked.exe", "C:\\Temp\\x.exe"},
       true,
       true,
       "C:\\Windows\\odd.dll\r\nC:\\Windows\\unchecked.exe\r\nC:\\Temp\\x.exe\r\n",
       digestText},
      {"no path: empty list, no submitter, digests still rewritten", {}, true, false, "", digestText},
      {"Full or Custom mode keeps lib76.dat", {"C:\\odd.exe"}, false, true, "C:\\odd.exe\r\n", oldDigests},
  };
  for (const Case& c : cases) {
    // Put back before each case, since a quick case replaces it. The old text at the end then
    // shows that this very call left the file alone.
    test::WriteFile(program_ / kDigestListFile, oldDigests);
    const SampleHandOff handOff = WriteSubmitSampleFiles(program_, c.paths, c.quick, digests);
    EXPECT_EQ(handOff.startSubmitter, c.startSubmitter) << c.title;
    EXPECT_TRUE(handOff.leftOut.empty()) << c.title;
    EXPECT_EQ(Read(kSampleListFile), c.sampleList) << c.title;
    EXPECT_EQ(Read(kDigestListFile), c.digestList) << c.title;
  }
}

// Each hand-off list refuses an entry with a control character, names it and says why; the others
// are written in order.
TEST_F(HistoryTest, HandOffListsLeaveOutEntriesWithControlCharacters) {
  // The lists hold one entry per line, so a line break inside a name would make two entries of it:
  // the first path would add Z:\etc\shadow as a line of its own. In the fourth path \t is a tab,
  // followed by "here.exe".
  const std::vector<std::string> paths{"C:\\a\nZ:\\etc\\shadow", "C:\\ok.exe", "C:\\b\rZ:\\x",
                                       "C:\\tab\there.exe", "C:\\bell\x07.exe"};
  const SampleHandOff handOff =
      WriteSubmitSampleFiles(program_, paths, true, {"0123456789ABCDEF0123456789ABCDEF", "12\n34"});
  EXPECT_TRUE(handOff.startSubmitter);
  // The refusals of the sample list come first, in the order given, then those of the digest list.
  // Each names its file, so one vector serves both lists.
  EXPECT_EQ(handOff.leftOut, (std::vector<common::LeftOutEntry>{
                                 {"SF.txt", "C:\\a\nZ:\\etc\\shadow", "its name holds a line break"},
                                 {"SF.txt", "C:\\b\rZ:\\x", "its name holds a line break"},
                                 {"SF.txt", "C:\\tab\there.exe", "its name holds a tab"},
                                 {"SF.txt", "C:\\bell\x07.exe", "its name holds a control character (\\x07)"},
                                 {"data/lib76.dat", "12\n34", "its name holds a line break"}}));
  EXPECT_EQ(Read(kSampleListFile), "C:\\ok.exe\r\n");
  EXPECT_EQ(Read(kDigestListFile), "0123456789ABCDEF0123456789ABCDEF\r\n");
  // The path is escaped for display: backslashes are doubled and the line break shows as \n, which
  // keeps the message on one line.
  EXPECT_EQ(common::LeftOutText(handOff.leftOut.front()),
            "\"C:\\\\a\\nZ:\\\\etc\\\\shadow\" is left out of SF.txt: its name holds a line break.");

  // Every path left out: nothing to hand over, so no submitter.
  EXPECT_FALSE(WriteSubmitSampleFiles(program_, {"C:\\a\nZ:\\etc\\shadow"}, false, {}).startSubmitter);
  // The list is rewritten even with nothing to put in it: C:\ok.exe from the call before is gone.
  EXPECT_EQ(Read(kSampleListFile), "");

  test::WriteFile(program_ / kFalsePositiveFile, "C:\\earlier.exe\r\n");
  // This file holds a single path, so a refused one fails the whole call instead of being listed
  // as left out. The refusal has to come before the file is touched, or the earlier entry would be
  // lost.
  const common::Status refused = WriteFalsePositive(program_, "C:\\a\nZ:\\etc\\shadow");
  // Stops the test here on an unexpected success, before Failure() is read from a status that has
  // none.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Failure().kind, common::ErrorKind::Refused);
  EXPECT_EQ(refused.Failure().text,
            "\"C:\\\\a\\nZ:\\\\etc\\\\shadow\" is left out of False.txt: its name holds a line break.");
  EXPECT_EQ(Read(kFalsePositiveFile), "C:\\earlier.exe\r\n") << "the earlier list is left as it was";
}

TEST_F(HistoryTest, SubmitSampleFailsWhenTheListCannotBeWritten) {
  // A folder in the way makes the open fail for every user, whereas file permissions would not
  // stop root.
  fs::create_directories(program_ / kSampleListFile);  // a folder where the file should go
  EXPECT_THROW(static_cast<void>(WriteSubmitSampleFiles(program_, {"C:\\odd.exe"}, true, {})),
               common::FileOpenError);
  // The sample list is written first, so its failure leaves the digest list unwritten even in
  // quick mode.
  EXPECT_FALSE(fs::exists(program_ / kDigestListFile)) << "it stops at the first failure";
}

TEST_F(HistoryTest, FalsePositiveWritesOneLineAndSwallowsFailures) {
  // Two earlier lines, to show that the file is replaced and not appended to.
  test::WriteFile(program_ / kFalsePositiveFile, "C:\\earlier.exe\r\nC:\\more.exe\r\n");
  EXPECT_TRUE(WriteFalsePositive(program_, "C:\\Windows\\System32\\evil dll#1.dll"));
  EXPECT_EQ(Read(kFalsePositiveFile), "C:\\Windows\\System32\\evil dll#1.dll\r\n");
  // The failure comes back as a status and is not thrown, unlike in WriteSubmitSampleFiles.
  const common::Status unwritable = WriteFalsePositive(dir_ / "no such folder", "C:\\x.exe");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.Failure().kind, common::ErrorKind::Unwritable);
}

TEST(ShortDateTest, FollowsTheLocaleOfTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // Copied before the first setenv, which may change or free the text getenv points to. After
  // that, the pointer is only compared with null.
  const std::string savedValue = saved != nullptr ? saved : "";
  // 2026-03-04 12:00 UTC: the same date in every time zone within 11 hours of UTC.
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{12};
  ::setenv("LC_ALL", "C", 1);
  // The C locale writes month, day and two-digit year, so 4 March 2026 gives 03/04/26.
  EXPECT_EQ(common::ShortDate(when), "03/04/26");
  ::setenv("LC_ALL", "no_SUCH.locale", 1);
  EXPECT_EQ(common::ShortDate(when), "03/04/26") << "an unknown locale falls back to C";
  // A variable that was not set is removed again, as an empty one is not the same as none.
  if (saved != nullptr) {
    ::setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  // This runs in the tester's own locale, whatever it is. A date such as "4, Mar" would be cut at
  // its comma, and the view would show only "4".
  EXPECT_EQ(common::ShortDate(when).find(','), std::string::npos) << "a date must not split a history record";
}

}  // namespace
}  // namespace pexa::scanner
