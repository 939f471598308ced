// The scan window driven as a user drives it: real widgets on the offscreen platform, a real scan job over
// a Windows drive on disk, and a database set built by pexa-sigtool.

#include "scanner/window/scan_window.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "common/database/database_set.h"
#include "common/file_digest.h"
#include "common/qt/folder_picker.h"
#include "platform/mount_table.h"
#include "scanner/window/path_label.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/skin.h"
#include "tests/gui/gui_fixture.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;
using test::Pump;
using test::WaitUntil;

// At the slow setting's 10 ms per file these take about 2 seconds to walk (200 x 10 ms), which is
// the time a test has to pause, stop or clear a scan that is still running. Lowering the number
// shortens that time and can let the scan finish before the test acts on it.
constexpr int kBulkFiles = 200;

// Puts five files on the drive and writes the database sources that classify them. A test calls
// BuildDatabase before Open, since Open reads the database from program_. The totals expected
// further down follow from this layout: C:\Windows holds four files (two threats, odd.dll and
// known.sys) and C:\Windows\System32 holds three of them, so a file added here changes those
// totals.
class ScanWindowTest : public test::ProgramFixture {
 protected:
  ScanWindowTest() {
    threat_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    second_ = Put("Windows/System32/evil2.dll", "MZ another made-up threat");
    Put("Windows/odd.dll", "MZ a made-up suspicious file");
    Put("Windows/System32/drivers/known.sys", "not even an executable");
    Put("Program Files/Tools/tool.exe", "MZ a clean tool");
    // The digests are computed from the files on disk, so the Put calls have to come first.
    // Because the match is by content, a test can make more findings by writing the same text
    // under another name, as the copies in Windows/Many and Windows/First do.
    Source("threats.txt", common::FileDigest(threat_) + ",Trojan.Made.Up\n" + common::FileDigest(second_) +
                              ",Adware.Made.Up\n");
    Source("suspicious.txt", common::FileDigest(drive_ / "Windows/odd.dll") + "\n");
    // No digest list names known.sys; it turns up among the suspicious rows through this entry,
    // whose path is relative to the System folder. That makes it the sign that the known-files
    // pass has run.
    Source("known-files.txt", "S,drivers\\known.sys\n");
  }

  // The arguments stand for the command line: a mode letter makes the window start that scan by
  // itself, while an empty list leaves it idle until a test clicks. The caller owns the window and
  // has to run the event loop (Pump or WaitUntil) for a scan to show its progress.
  std::unique_ptr<ScanWindow> Open(const QStringList& arguments = {}) {
    auto window = std::make_unique<ScanWindow>(database::ReadDatabaseSource(program_), arguments);
    window->show();
    return window;
  }

  // Both texts are needed. "Scan Now" alone is also the caption of a fresh window and of one just
  // stopped, when the path label reads "....." or "Stop Scan!". A scan that ends in the error
  // state never satisfies this, so a wait on it fails instead of passing on a scan that covered
  // nothing.
  static bool Complete(const ScanWindow& window) {
    return test::Find<QLabel>(window, "Label_Path")->text() == "Scan complete." &&
           test::Find<QPushButton>(window, "Button1")->text() == "Scan Now";
  }
  // The log without the drive map it shows at each start (see TheLogNamesTheDrivesOfTheScan).
  static QStringList LogLines(const ScanWindow& window) {
    QStringList lines = test::Find<QPlainTextEdit>(window, "Memo2")->toPlainText().split('\n');
    lines.removeIf([](const QString& line) { return line.startsWith("Drive "); });
    return lines;
  }
  // The log without the drive map and the summary that ends each scan (see
  // ACleanScanEndsWithItsSummaryAndTheShield).
  static QStringList MemoLines(const ScanWindow& window) {
    QStringList lines = LogLines(window);
    // The summary holds paths, file system types and counts that differ between machines and
    // tests, so exact comparisons leave it out. The line "1 files and 0 folders could not be read"
    // matches none of these patterns and stays, which TheLogEndsWithWhatCouldNotBeRead relies on.
    lines.removeIf([](const QString& line) {
      return line.startsWith("Scanned: ") || line.startsWith("Not scanned: ") ||
             line.startsWith("Not read: ") || line.endsWith(" files examined");
    });
    return lines;
  }
  static QStringList Column(const ResultListModel& rows, int column) {
    QStringList texts;
    for (int row = 0; row < rows.rowCount(); ++row) {
      texts.append(rows.Text(row, column));
    }
    return texts;
  }
  // Returns true for an empty list whatever is asked, so a caller that needs rows to be there has
  // to check the row count or the texts as well.
  static bool AllChecked(const ResultListModel& rows, bool checked) {
    for (int row = 0; row < rows.rowCount(); ++row) {
      if (rows.Checked(row) != checked) {
        return false;
      }
    }
    return true;
  }
  // Replaces path.ls, the list of folders a scan walks: one Windows path per line, each ended by
  // CR LF. Choosing Quick Scan or Full Scan overwrites it, so a test that wants its own list
  // writes it after such a choice or stays with Custom Scan.
  void WriteTargets(std::string_view lines) { test::WriteFile(program_ / "path.ls", lines); }

  fs::path threat_;
  fs::path second_;
};

TEST_F(ScanWindowTest, OpensWithTheControlsOfAFreshStart) {
  BuildDatabase();
  const auto window = Open();
  EXPECT_EQ(window->windowTitle(), "Pexa VazaZaruzir 4.0");
  EXPECT_EQ(window->size(), QSize(704, 546));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // RadioButton2 is Custom Scan. Since it is checked from the start, a test can write path.ls,
  // open the window and press "Scan Now" without a mode choice overwriting the list or opening the
  // picker.
  EXPECT_TRUE(test::Find<QRadioButton>(*window, "RadioButton2")->isChecked());
  // The fast setting is the default; tests that must catch a scan halfway click RadioButton_disu
  // first.
  EXPECT_TRUE(test::Find<QRadioButton>(*window, "RadioButton_gaosu")->isChecked());
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Scan Now");
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button_stop")->text(), "Stop Scan");
  EXPECT_FALSE(test::Find<QPushButton>(*window, "Button_stop")->isEnabled());
  EXPECT_FALSE(test::Find<QTimer>(*window, "Timer1")->isActive());
  EXPECT_EQ(test::Find<QTimer>(*window, "Timer1")->interval(), 100);
  EXPECT_EQ(test::Find<QProgressBar>(*window, "ProgressBar1")->maximum(), 100);
  // Empty, as "Total Progress: 0%" says: no bar that has begun before any scan.
  EXPECT_EQ(test::Find<QProgressBar>(*window, "ProgressBar1")->value(), 0);
  EXPECT_EQ(test::Find<QProgressBar>(*window, "ProgressBar1")->text(), "0%");
  EXPECT_EQ(test::Find<QPlainTextEdit>(*window, "Memo2")->toPlainText(), "Please select your choices...");
  EXPECT_TRUE(test::Find<QPlainTextEdit>(*window, "Memo2")->isEnabled());
  EXPECT_TRUE(test::Find<QPlainTextEdit>(*window, "Memo2")->isReadOnly());
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_zongshu")->text(), "0");
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_per")->text(), "0%");
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_spy")->text(), "0");
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_Path")->text(), ".....");
  EXPECT_FALSE(test::Find<QLabel>(*window, "Label_yijing")->isVisible());
  EXPECT_EQ(test::Find<QLabel>(*window, "Image1")->pixmap().deviceIndependentSize(), QSizeF(60, 60));
  EXPECT_EQ(test::Find<QTabWidget>(*window, "PageControl1")->currentWidget(),
            test::Find<QWidget>(*window, "TabSheet1"));
  EXPECT_EQ(test::Find<QTabWidget>(*window, "PageControl1")->tabText(0), "Scan Results");
  EXPECT_EQ(test::Find<QTabWidget>(*window, "PageControl1")->tabText(1), "Suspicious File");
  EXPECT_FALSE(test::Find<QTabWidget>(*window, "PageControl1")->isTabVisible(2));
  EXPECT_FALSE(test::Find<QPushButton>(*window, "suiButton1")->isVisible());
  EXPECT_TRUE(test::Find<QCheckBox>(*window, "CheckBox1")->isChecked());
  const ResultListModel& threats = window->ThreatRows();
  ASSERT_EQ(threats.columnCount(), 3);
  EXPECT_EQ(threats.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Path");
  EXPECT_EQ(test::Find<QTableView>(*window, "ListView1")->columnWidth(0), 130);
  EXPECT_EQ(test::Find<QTableView>(*window, "ListView1")->columnWidth(1), 420);
  EXPECT_EQ(test::Find<QTableView>(*window, "ListView1")->columnWidth(2), 100);
  EXPECT_TRUE(test::Find<QTableView>(*window, "ListView1")->showGrid());
  // Long names and paths are cut at their end, and the user may widen any column.
  for (const QTableView* view :
       {test::Find<QTableView>(*window, "ListView1"), test::Find<QTableView>(*window, "ListView_sfile_1")}) {
    EXPECT_EQ(view->textElideMode(), Qt::ElideRight);
    for (int column = 0; column < view->model()->columnCount(); ++column) {
      EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }
  }
  EXPECT_EQ(test::Find<QTableView>(*window, "ListView_sfile_1")->columnWidth(0), 620);
  EXPECT_EQ(test::Find<QLabel>(*window, "Label4")->text(),
            "We highly recommend that you to submit a suspicious file, since these are as-yet-unknown "
            "malware, we are "
            "very interested in receiving \n\rsamples of these files for analysis.");
}

// Each letter has to select its mode, write or keep path.ls accordingly and run the scan to its
// end with no click. The upper-case "B" also checks that case does not matter, as other tests pass
// "b".
TEST_F(ScanWindowTest, TheCommandLineStartsTheScanOfItsMode) {
  BuildDatabase();
  struct Case {
    const char* argument;
    const char* mode;
    bool knownPass;
  };
  for (const Case& c :
       {Case{"a", "Quick Scan", true}, Case{"B", "Custom Scan", true}, Case{"x", "Full Scan", false}}) {
    SCOPED_TRACE(c.argument);
    // For "b" the list the console wrote stays as it is; the System folder is a system target too.
    WriteTargets("C:\\Windows\\System32\r\n");
    const auto window = Open({c.argument});
    ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
    // The last branch is taken without asking whether RadioButton3 is checked; the comparison of
    // its text with the expected mode catches a wrong choice among the other two.
    const QRadioButton* checked = test::Find<QRadioButton>(*window, "RadioButton1")->isChecked()
                                      ? test::Find<QRadioButton>(*window, "RadioButton1")
                                  : test::Find<QRadioButton>(*window, "RadioButton2")->isChecked()
                                      ? test::Find<QRadioButton>(*window, "RadioButton2")
                                      : test::Find<QRadioButton>(*window, "RadioButton3");
    EXPECT_EQ(checked->text(), c.mode);
    QStringList expected{"Please select your choices...", QString("You have selected ") + c.mode,
                         "File Scanner...", "100% done--File Scanner."};
    if (std::string_view(c.argument) == "x") {
      // The known-files pass depends on the drive list of this machine: only the lines before it are certain.
      EXPECT_EQ(MemoLines(*window).mid(0, expected.size()), expected);
      // Full Scan lists the fixed drives, and the test drive is a folder whose type depends on
      // where this machine keeps it. The content of path.ls is therefore compared only when that
      // folder lies on a fixed drive.
      if (platform::DriveTypeOfFolder(drive_) == platform::DriveType::Fixed) {
        EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\n");
      }
      continue;
    }
    expected << "Known Files Scanner..."
             << "100% done--Known Files Scanner.";
    EXPECT_EQ(MemoLines(*window), expected);
    const bool quick = std::string_view(c.argument) == "a";
    // Quick Scan has replaced the list written above with the Windows folder, while Custom Scan
    // has left it alone. That accounts for the totals too: 4 files under C:\Windows, but 3 under
    // System32, since odd.dll lies one level higher.
    EXPECT_EQ(test::ReadFile(program_ / "path.ls"), quick ? "C:\\Windows\r\n" : "C:\\Windows\\System32\r\n");
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_zongshu")->text(), quick ? "4" : "3");
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_per")->text(), "100%");
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_spy")->text(), "2");
    EXPECT_FALSE(test::Find<QTimer>(*window, "Timer1")->isActive());
    const ResultListModel& threats = window->ThreatRows();
    QStringList rows;  // the two threats lie in one folder, found in the order the file system lists it
    for (int row = 0; row < threats.rowCount(); ++row) {
      rows.append(threats.Text(row, 0) + '|' + threats.Text(row, 1) + '|' + threats.Text(row, 2));
    }
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"Adware.Made.Up|C:\\Windows\\System32\\evil2.dll|Risks...",
                                 "Trojan.Made.Up|C:\\Windows\\System32\\evil.exe|Risks..."}));
    EXPECT_TRUE(AllChecked(threats, true));
    // Not sorted, unlike the threats: the file pass finds odd.dll before the known-files pass
    // reports known.sys, so the order is fixed. With System32 as the only target odd.dll is never
    // walked and just known.sys remains. The walk also meets known.sys, yet it may be listed only
    // once.
    QStringList suspicious{"C:\\Windows\\System32\\drivers\\known.sys"};
    if (quick) {
      suspicious.prepend("C:\\Windows\\odd.dll");
    }
    EXPECT_EQ(Column(window->SuspiciousRows(), 0), suspicious);
    EXPECT_TRUE(AllChecked(window->SuspiciousRows(), true));
  }
}

// The request on the command line is carried out once. Another window takes the activation and
// gives it back; had that started a second scan, its lines would have been added to the log
// compared at the end.
TEST_F(ScanWindowTest, LaterActivationsDoNotStartTheRequestAgain) {
  BuildDatabase();
  const auto window = Open({"a"});
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  const QString log = test::Find<QPlainTextEdit>(*window, "Memo2")->toPlainText();
  QWidget other;
  other.show();
  other.activateWindow();
  Pump(100);
  window->activateWindow();
  Pump(300);
  EXPECT_EQ(test::Find<QPlainTextEdit>(*window, "Memo2")->toPlainText(), log);
}

TEST_F(ScanWindowTest, TheButtonCaptionFollowsScanPauseAndResume) {
  PutBulk("Windows/Bulk", kBulkFiles);
  BuildDatabase();
  WriteTargets("C:\\Windows\\Bulk\r\n");
  const auto window = Open();
  // 10 ms per file: the scan lasts long enough to be paused.
  test::Find<QRadioButton>(*window, "RadioButton_disu")->click();
  test::Find<QPushButton>(*window, "Button1")->click();
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Pause Scan");
  EXPECT_TRUE(test::Find<QPushButton>(*window, "Button_stop")->isEnabled());
  // Waiting for a few files proves that the worker is really walking, so the pause hits a running
  // scan and not one that is still starting.
  ASSERT_TRUE(WaitUntil([&] { return window->State().walkedFiles >= 5; }));
  test::Find<QPushButton>(*window, "Button1")->click();
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Resume Scan");
  Pump(100);  // the worker finishes the step it was in
  const int held = window->State().walkedFiles;
  // At 10 ms per file a worker that ignored the pause would walk about 40 more files in this time,
  // so an unchanged count shows that it is held.
  Pump(400);
  EXPECT_EQ(window->State().walkedFiles, held);
  // Without this the equal counts would prove nothing: a scan that had already finished would hold
  // still at 200 as well.
  EXPECT_LT(held, kBulkFiles);
  test::Find<QPushButton>(*window, "Button1")->click();
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Pause Scan");
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_EQ(window->State().walkedFiles, kBulkFiles);  // no file walked twice
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_zongshu")->text(), QString::number(kBulkFiles));
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_per")->text(), "100%");
  EXPECT_EQ(test::Find<QProgressBar>(*window, "ProgressBar1")->value(),
            test::Find<QProgressBar>(*window, "ProgressBar1")->maximum());
  // The end of the scan leaves "Stop Scan" enabled; only a press disables it, and says so.
  auto* stop = test::Find<QPushButton>(*window, "Button_stop");
  ASSERT_TRUE(stop->isEnabled());
  stop->click();
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_Path")->text(), "Stop Scan!");
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Scan Now");
}

// A scan of nothing is no clean result: the window ends in its error state, says why where "Scan
// complete." would stand and first in the log's summary, and says what to do.
TEST_F(ScanWindowTest, AScanThatCoversNothingOrMissesADriveEndsInAnErrorState) {
  BuildDatabase();
  fs::create_directories(dir_ / "stick");
  // Maps D: to an ordinary empty folder, which gives a drive letter with nothing mounted behind
  // it. The link stays for all the cases below.
  fs::create_directory_symlink(dir_ / "stick", program_ / "dosdevices/d:");
  const struct {
    const char* mode;
    bool withWindows;
    const char* verdict;
    const char* advice;
  } cases[] = {
      {"a", false, "Scan not complete: No Windows folder was found on any mapped drive",
       "Mount the Windows drive"},
      {"c", false, "Scan not complete: No Windows folder was found on any mapped drive",
       "Mount the Windows drive"},
      {"c", true, "Scan not complete: D: nothing is mounted on it (an empty mount point)", "Mount the drive"},
  };
  for (const auto& c : cases) {
    // The cases share one drive, so each moves the folder only if the one before left it
    // otherwise: the first renames Windows to Old, the second finds it gone already, and the third
    // brings it back.
    if (!c.withWindows && fs::exists(drive_ / "Windows")) {
      fs::rename(drive_ / "Windows", drive_ / "Old");
    } else if (c.withWindows && !fs::exists(drive_ / "Windows")) {
      fs::rename(drive_ / "Old", drive_ / "Windows");
    }
    // Created before the window so that no message of the scan is missed, and anew in each round
    // so that a message of an earlier case cannot satisfy the wait.
    const test::MessageBoxes boxes;
    const auto window = Open({c.mode});
    // The message box is part of the condition because the checks below read its first text, which
    // has to exist by then.
    ASSERT_TRUE(WaitUntil([&] {
      return test::Find<QLabel>(*window, "Label_Path")->text() == c.verdict &&
             test::Find<QPushButton>(*window, "Button1")->text() == "Scan Now" && !boxes.Texts().isEmpty();
    })) << c.mode
        << ": " << test::Find<QLabel>(*window, "Label_Path")->text().toStdString();
    EXPECT_FALSE(test::Find<QTimer>(*window, "Timer1")->isActive());
    EXPECT_NE(test::Find<QLabel>(*window, "Image1")->pixmap().toImage(), ScannerPicture().toImage())
        << "no shield of a clean result";
    const QStringList lines = LogLines(*window);
    // The position matters as well as the text: the line after the verdict must already belong to
    // the summary, so the reason stands before the folders that were or were not scanned.
    const qsizetype verdictAt = lines.indexOf(c.verdict);
    ASSERT_GE(verdictAt, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(verdictAt + 1).startsWith("Scanned: ") ||
                lines.at(verdictAt + 1).startsWith("Not scanned: "))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().startsWith(c.advice)) << lines.join('\n').toStdString();
    EXPECT_TRUE(boxes.Texts().first().startsWith(QString(c.verdict) + "\n\n" + c.advice))
        << boxes.Texts().first().toStdString();
    EXPECT_FALSE(lines.contains("Scan complete."));
  }
}

// A scan that covered what it was asked to ends with the shield, the summary and "Scan complete.".
TEST_F(ScanWindowTest, ACleanScanEndsWithItsSummaryAndTheShield) {
  BuildDatabase();
  const auto window = Open({"a"});
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_EQ(test::Find<QLabel>(*window, "Image1")->pixmap().toImage(), ScannerPicture().toImage());
  const QStringList lines = LogLines(*window);
  // The expected line is put together from this machine's own mount table, because the test folder
  // may lie on any file system. With a drive at /tmp/t/drive on ext4 it would read "Scanned:
  // C:\Windows on C: (/tmp/t/drive, ext4, read-write)".
  EXPECT_TRUE(lines.contains(
      "Scanned: C:\\Windows on C: (" + QString::fromStdString(drive_.string()) + ", " +
      QString::fromStdString(platform::FindMount(platform::ReadMountInfo(), fs::canonical(drive_))->fsType) +
      ", read-write)"))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Not read: 0")) << lines.join('\n').toStdString();
}

TEST_F(ScanWindowTest, EveryCaptionFitsItsControl) {
  BuildDatabase();
  const auto window = Open();
  // The widest caption each button ever shows, hidden ones included.
  test::Find<QPushButton>(*window, "Button1")->setText("Resume Scan");
  // Controls placed by hand; the picker's own layout sizes its buttons.
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // The search for children also reaches the buttons of the picker, which is a window of its
    // own; comparing window() leaves those out. Visibility is not asked, so hidden buttons are
    // measured too.
    if (button->window() == window.get() && !button->text().isEmpty()) {
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    }
  }
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    // Only labels marked as captions are measured. A label without the mark is skipped, so a new
    // fixed caption needs this property to be covered here.
    if (label->property("role") == "caption") {
      EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
    }
  }
}

TEST_F(ScanWindowTest, TheHiddenForceRemoveButtonKeepsItsHint) {
  BuildDatabase();
  const auto window = Open();
  EXPECT_EQ(test::Find<QPushButton>(*window, "suiButton1")->toolTip(),
            "If reveal the same trojan files after restart. Please click on this button...");
}

// No scan runs here. The test writes the counts into the shared state itself and starts the timer,
// whose tick carries them to the label and the bar. This allows exact steps that a real scan would
// not hold long enough to compare.
TEST_F(ScanWindowTest, TheProgressBarOnScreenShowsThePercentageOfTheLabel) {
  BuildDatabase();
  const auto window = Open();
  scanner::JobState& state = window->State();
  state.totalFiles = 1000;
  test::Find<QTimer>(*window, "Timer1")->start();
  const auto barOnScreen = [&] {
    // Takes the pixels that are on the screen. Rendering the widget instead would paint it afresh
    // and hide the very lag this test looks for.
    const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
    return screen.copy(test::Find<QProgressBar>(*window, "ProgressBar1")->geometry());
  };
  // Steps of less than 1% of the range that still change the whole percentage.
  for (const int walked : {0, 9, 10, 19, 20, 999, 1000}) {
    state.walkedFiles = walked;
    // Longer than the timer's 100 ms interval, so a tick has time to take over the new count and
    // the event loop to paint it.
    Pump(300);
    const QImage shown = barOnScreen();
    // Forces a full paint of the current value. If the picture taken before differs from the one
    // after, the bar had been showing an older percentage.
    test::Find<QProgressBar>(*window, "ProgressBar1")->repaint();
    EXPECT_EQ(shown, barOnScreen()) << walked << " files: the bar lags "
                                    << test::Find<QLabel>(*window, "Label_per")->text().toStdString();
  }
}

TEST_F(ScanWindowTest, StopShowsStopScanAndThenScanComplete) {
  PutBulk("Windows/Bulk", kBulkFiles);
  BuildDatabase();
  for (const bool pausedFirst : {false, true}) {
    SCOPED_TRACE(pausedFirst ? "paused" : "running");
    WriteTargets("C:\\Windows\\Bulk\r\n");
    const auto window = Open();
    test::Find<QRadioButton>(*window, "RadioButton_disu")->click();
    test::Find<QPushButton>(*window, "Button1")->click();
    // The stop has to arrive after the walk has begun but long before its 200 files are done, or
    // the last check of this test could not tell a stopped scan from a finished one.
    ASSERT_TRUE(WaitUntil([&] { return window->State().walkedFiles >= 3; }));
    if (pausedFirst) {
      test::Find<QPushButton>(*window, "Button1")->click();
    }
    // The texts checked next are set by the click itself, as the event loop does not run in
    // between. "Scan complete." follows later, once the worker has ended, and needs the wait.
    test::Find<QPushButton>(*window, "Button_stop")->click();
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_Path")->text(), "Stop Scan!");
    EXPECT_EQ(test::Find<QPushButton>(*window, "Button1")->text(), "Scan Now");
    EXPECT_FALSE(test::Find<QPushButton>(*window, "Button_stop")->isEnabled());
    EXPECT_FALSE(test::Find<QTimer>(*window, "Timer1")->isActive());
    // A held worker is let go by the stop, so the scan still comes to its end.
    ASSERT_TRUE(
        WaitUntil([&] { return test::Find<QLabel>(*window, "Label_Path")->text() == "Scan complete."; }));
    // The end of the file pass is the last line: a stopped scan does not go on to the known-files
    // pass.
    EXPECT_EQ(MemoLines(*window).constLast(), "100% done--File Scanner.");
    EXPECT_LT(window->State().walkedFiles, kBulkFiles);
  }
}

TEST_F(ScanWindowTest, SelectAllSetsTheCheckBoxOfEveryThreatRow) {
  BuildDatabase();
  const auto window = Open({"a"});
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  // Makes sure there are rows to look at, as AllChecked is also true for an empty list.
  ASSERT_EQ(window->ThreatRows().rowCount(), 2);
  // The box starts out checked, as do the rows a scan adds, so the first click clears them and the
  // second sets them again.
  test::Find<QCheckBox>(*window, "CheckBox1")->click();
  EXPECT_TRUE(AllChecked(window->ThreatRows(), false));
  EXPECT_TRUE(AllChecked(window->SuspiciousRows(), true));  // the suspicious list is not its business
  test::Find<QCheckBox>(*window, "CheckBox1")->click();
  EXPECT_TRUE(AllChecked(window->ThreatRows(), true));
}

TEST_F(ScanWindowTest, ClearAllEmptiesTheSuspiciousPageForGoodAfterAScan) {
  BuildDatabase();
  const auto window = Open({"a"});
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  ASSERT_EQ(window->SuspiciousRows().rowCount(), 2);
  test::Find<QPushButton>(*window, "suiButton3")->click();
  EXPECT_EQ(window->SuspiciousRows().rowCount(), 0);
  // The click also resets the mark that says the file is on the page, while the result stays
  // stored. During a scan this pair is what lets a tick add the row again.
  EXPECT_FALSE(window->State().SuspiciousFound("C:\\Windows\\odd.dll"));
  EXPECT_EQ(window->State().SuspiciousResults().size(), 2U);  // the results themselves stay
  // Time for several ticks of 100 ms, had the timer still been running. It stopped with the scan,
  // so nothing puts the stored results back on the page.
  Pump(400);
  EXPECT_EQ(window->SuspiciousRows().rowCount(), 0);
  EXPECT_EQ(window->ThreatRows().rowCount(), 2);
}

TEST_F(ScanWindowTest, ClearAllDuringAScanIsRefilledByTheNextTick) {
  Put("Windows/First/odd-copy.dll", "MZ a made-up suspicious file");
  PutBulk("Windows/Bulk", kBulkFiles);
  BuildDatabase();
  // The order of the lines counts: First is walked before Bulk, so the one suspicious file is
  // shown early and the 200 slow files keep the scan going while the page is cleared and refilled.
  // Neither folder is the Windows or System folder, so known.sys adds no second row.
  WriteTargets("C:\\Windows\\First\r\nC:\\Windows\\Bulk\r\n");
  const auto window = Open();
  test::Find<QRadioButton>(*window, "RadioButton_disu")->click();
  test::Find<QPushButton>(*window, "Button1")->click();
  ASSERT_TRUE(WaitUntil([&] { return window->SuspiciousRows().rowCount() == 1; }));
  test::Find<QPushButton>(*window, "suiButton3")->click();
  EXPECT_EQ(window->SuspiciousRows().rowCount(), 0);
  // Holds only because the event loop has not run since the click; the next tick sets the mark
  // again, as checked below.
  EXPECT_FALSE(window->State().SuspiciousFound("C:\\Windows\\First\\odd-copy.dll"));
  ASSERT_TRUE(WaitUntil([&] { return window->SuspiciousRows().rowCount() == 1; }, 2000));
  // Shows that the row came back through a tick of the running scan and not through the work done
  // at its end.
  EXPECT_TRUE(test::Find<QTimer>(*window, "Timer1")->isActive());
  EXPECT_EQ(window->SuspiciousRows().Text(0, 0), "C:\\Windows\\First\\odd-copy.dll");
  EXPECT_TRUE(window->State().SuspiciousFound("C:\\Windows\\First\\odd-copy.dll"));
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_EQ(window->SuspiciousRows().rowCount(), 1);  // shown once, not once per refill
}

// The files have the same content as evil.exe, so all 3000 match one database entry by digest and
// differ only in path. Rows, counter and stored state must agree on the number, so a finding that
// is dropped or merged with another shows up.
TEST_F(ScanWindowTest, ThousandsOfFindingsArriveInOneTick) {
  constexpr int kThreats = 3000;
  for (int i = 0; i < kThreats; ++i) {
    Put("Windows/Many/copy" + std::to_string(i) + ".exe", "MZ a made-up threat");
  }
  BuildDatabase();
  WriteTargets("C:\\Windows\\Many\r\n");
  const auto window = Open();
  // The window is left at the fast setting; at 10 ms per file the walk alone would take 30
  // seconds. The long limit on the wait leaves room for slow disks.
  test::Find<QPushButton>(*window, "Button1")->click();
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }, 60000));
  EXPECT_EQ(window->ThreatRows().rowCount(), kThreats);
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_spy")->text(), QString::number(kThreats));
  EXPECT_TRUE(AllChecked(window->ThreatRows(), true));
  EXPECT_TRUE(window->State().ThreatFound("C:\\Windows\\Many\\copy2999.exe"));
}

TEST_F(ScanWindowTest, ADatabaseLoadErrorIsShownAndTheWindowStillOpens) {
  BuildDatabase();
  // Removed after the build and before Open, so the database set is complete except for this one
  // file when the window reads it.
  fs::remove(program_ / "lib10.dat");
  const test::MessageBoxes boxes;
  const auto window = Open({"a"});
  // Nothing has pumped events since Open returned, so the message must have come up while the
  // window was being opened.
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith(
      "Cannot open file \"" + QString::fromStdString((program_ / "lib10.dat").string()) + "\""))
      << boxes.Texts().constFirst().toStdString();
  EXPECT_EQ(test::Find<QLabel>(*window, "Label4")->text(), "...");
  EXPECT_TRUE(window->isVisible());
  // The lists read before the failing file still find what they hold.
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_EQ(window->ThreatRows().rowCount(), 2);
}

TEST_F(ScanWindowTest, AMissingTargetListIsReportedAndTheScanEnds) {
  BuildDatabase();
  const test::MessageBoxes boxes;
  // Custom Scan uses path.ls as it finds it, and this test never writes one. Quick or Full Scan
  // would create the file and hide the failure.
  const auto window = Open({"b"});
  const QString failure =
      "Cannot open file \"" + QString::fromStdString((program_ / "path.ls").string()) + "\"";
  // Nothing was scanned: the end says why, not "Scan complete.".
  ASSERT_TRUE(WaitUntil([&] {
    // The label carries the reason behind the prefix "Scan not complete: ", while the message box
    // starts with the reason itself, hence the two different comparisons.
    return test::Find<QLabel>(*window, "Label_Path")->text().startsWith("Scan not complete: " + failure) &&
           test::Find<QPushButton>(*window, "Button1")->text() == "Scan Now";
  })) << test::Find<QLabel>(*window, "Label_Path")->text().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts().isEmpty(); }));
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith(failure));
  EXPECT_FALSE(test::Find<QTimer>(*window, "Timer1")->isActive());
}

TEST_F(ScanWindowTest, TheLogEndsWithWhatCouldNotBeRead) {
  BuildDatabase();
  // A named pipe with the extension of a program: the walk meets it, but a plain open for reading
  // would block until someone wrote to it. The scanner has to notice the file type and report it
  // instead of hanging.
  ASSERT_EQ(::mkfifo((drive_ / "Program Files/Tools/fifo.exe").c_str(), 0644), 0);
  WriteTargets("C:\\Program Files\r\n");
  const auto window = Open({"b"});
  // One unreadable file does not turn the result into the error state; the scan still ends as
  // complete and names the file in the log.
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_EQ(MemoLines(*window).mid(MemoLines(*window).size() - 2),
            (QStringList{"C:\\Program Files\\Tools\\fifo.exe: not a regular file",
                         "1 files and 0 folders could not be read"}));
}

TEST_F(ScanWindowTest, TheLogNamesTheDrivesOfTheScan) {
  BuildDatabase();
  WriteTargets("C:\\Program Files\r\n");
  const auto window = Open({"b"});
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  QStringList drives = test::Find<QPlainTextEdit>(*window, "Memo2")->toPlainText().split('\n');
  drives.removeIf([](const QString& line) { return !line.startsWith("Drive "); });
  // Only C: is mapped here, so there is one line, and the assertion also protects the index used
  // below.
  ASSERT_EQ(drives.size(), 1) << test::Find<QPlainTextEdit>(*window, "Memo2")->toPlainText().toStdString();
  const QString target = QString::fromStdString(std::filesystem::canonical(drive_).string());
  // Only the start and the end of the line are compared, since what stands between them depends on
  // the machine. The folder is the canonical one, with links resolved.
  EXPECT_TRUE(drives[0].startsWith("Drive C: " + target + " (")) << drives[0].toStdString();
  EXPECT_TRUE(drives[0].endsWith(", read-write)")) << drives[0].toStdString();
}

TEST_F(ScanWindowTest, QuickAndFullWriteTheTargetListAndCustomOpensThePicker) {
  BuildDatabase();
  // The picker's own list, kept apart from path.ls. It starts with two folders so that unticking
  // one shows in both files afterwards.
  test::WriteFile(program_ / "path1.ls", "C:\\Windows\\System32\r\nC:\\\r\n");
  const auto window = Open();
  test::Find<QRadioButton>(*window, "RadioButton3")->click();
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\n");
  test::Find<QRadioButton>(*window, "RadioButton1")->click();
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\r\n");
  // Already checked: nothing runs again, and "Scan Now" walks the list as it stands.
  WriteTargets("C:\\Windows\\System32\r\n");
  test::Find<QRadioButton>(*window, "RadioButton1")->click();
  test::Find<QPushButton>(*window, "Button1")->click();
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\\System32\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_TRUE(MemoLines(*window).contains("You have selected Quick Scan"));
  QStringList pickerFolders;
  bool pickerModal = false;
  // Has to exist before Custom Scan is clicked: the picker is modal, and the click does not return
  // until this handler has closed it. The values it collects are therefore ready to check right
  // after the click.
  const test::ModalHandler picker([&](QWidget* modal) {
    if (auto* form2 = qobject_cast<qt::FolderPicker*>(modal)) {
      pickerModal = form2->isModal();
      for (int row = 0; row < form2->CheckListBox1->count(); ++row) {
        pickerFolders.append(form2->CheckListBox1->item(row)->text());
      }
      form2->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);  // C:\ is left out
      form2->ScanNowButton->click();
    }
  });
  test::Find<QRadioButton>(*window, "RadioButton2")->click();
  EXPECT_TRUE(pickerModal);
  EXPECT_EQ(pickerFolders, (QStringList{"C:\\", "C:\\Windows\\System32"}));
  EXPECT_FALSE(window->Picker().isVisible());
  // The unticked folder is gone from the picker's list as well as from the scan's, so both files
  // now hold the same single line.
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"), "C:\\Windows\\System32\r\n");
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\\System32\r\n");
  // The picker's button has started the scan itself; "Scan Now" in the main window is not pressed
  // for it.
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }));
  EXPECT_TRUE(MemoLines(*window).contains("You have selected Custom Scan"));
  EXPECT_EQ(test::Find<QLabel>(*window, "Label_zongshu")->text(), "3");
}

}  // namespace
}  // namespace pexa::scanner
