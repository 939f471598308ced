// "Remove" and "Force Remove" in the scan window after a real scan: statuses, the count box, the
// failure message, the rows' deletion and the history records. Files really go only as root, through
// the real force-delete helper running as a service in the tests' own runtime folder; without root
// every file stays, and only the failure is shown.

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include "common/short_date.h"
#include "platform/process.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/driver_service_manager.h"
#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Each test scans the fixture's drive, sets which rows are checked, clicks a removal button and
// compares what is left in several places: the message boxes, the list's rows, the history file
// and the files on disk. The boxes are modal, so the watcher that records and closes them has to
// exist before the click. A test whose outcome depends on files being deleted skips itself without
// root. Names and paths are copied out of the list before the click, since removed rows leave it.
class ScanWindowRemovalTest : public ScanResultsFixture {
 protected:
  // The helper is put into the program directory before a test body opens a window, so that it is
  // there when a removal needs it. copy_file throws if the built helper is missing, which fails
  // the test at once.
  ScanWindowRemovalTest() {
    fs::copy_file(test::kBuildProgramDir / scanner::kDriverFile, program_ / scanner::kDriverFile);
  }

  // What a removal showed: each box's title and text, and the rows' statuses while it was open.
  struct Boxes {
    QStringList titles;
    QStringList texts;
    // Replaced at each box, unlike the titles and texts, which add up: after two boxes it holds
    // what the list showed during the second.
    QStringList statusesWhileOpen;
    // Whether each status could be read whole while a box was open, with no column pushed out of sight.
    bool statusesWhole = true;
    // Starts true and can only turn false, so it also stays true when no box came up. A test that
    // relies on it has to check the texts as well.
    bool informationIcon = true;
  };
  // The handler keeps references to the window and to `boxes`, so both must outlive it. Watching
  // lasts as long as the caller holds the returned pointer; the tests declare it after `boxes`, so
  // it is destroyed first.
  static std::unique_ptr<test::ModalHandler> WatchBoxes(const ScanWindow& window, Boxes& boxes) {
    return std::make_unique<test::ModalHandler>([&window, &boxes](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        return;
      }
      boxes.titles.append(box->windowTitle());
      boxes.texts.append(box->text());
      boxes.informationIcon = boxes.informationIcon && box->icon() == QMessageBox::Information;
      boxes.statusesWhileOpen = Column(window.ThreatRows(), 2);
      const auto* list = test::Find<QTableView>(window, "ListView1");
      // Two conditions make a status readable: its text is narrower than column 2, and all columns
      // together fit the viewport. A wide status column alone would not do, since it could lie
      // beyond the right edge.
      int widths = 0;
      for (int column = 0; column < list->model()->columnCount(); ++column) {
        widths += list->columnWidth(column);
      }
      for (const QString& status : std::as_const(boxes.statusesWhileOpen)) {
        boxes.statusesWhole = boxes.statusesWhole &&
                              list->fontMetrics().horizontalAdvance(status) < list->columnWidth(2) &&
                              widths <= list->viewport()->width();
      }
      // The click waits for the event loop, so the box is answered once it is running and its
      // exec() can return. With the box as context, the call is dropped if the box is destroyed
      // first.
      QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    });
  }

  // Gives 0 when the file cannot be read by stat. The tests compare the number before and after a
  // removal: a different one means a new file has taken the name, which shows a rewrite even when
  // the content is the same.
  static ino_t Inode(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  // Does not follow links, so a symbolic link whose target is gone still counts as present. An
  // error while asking reads as absent.
  [[nodiscard]] static bool Exists(const fs::path& file) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(file, ignored));
  }

  // The file on the test drive behind a C: path.
  [[nodiscard]] fs::path NativeOf(const QString& windowsPath) const {
    // Drops the three characters "C:\" and turns the separators round: C:\Windows\beta.dll becomes
    // Windows/beta.dll below the test drive. The drive letter is not looked at, so only C: paths
    // give the right file.
    std::string relative = windowsPath.mid(3).toStdString();
    std::ranges::replace(relative, '\\', '/');
    return drive_ / relative;
  }

  // Each call makes a new manager over the runtime directory, so what it reports comes from there
  // and not from anything the window's own manager remembers.
  [[nodiscard]] static scanner::DriverServiceManager Services() {
    return scanner::DriverServiceManager(platform::RuntimeDirectory());
  }

  // A record already in the log before the removal. Finding it unchanged at the start shows that
  // new records are added after it and that the old ones survive the rewrite.
  static constexpr const char* kOldRecord = "Old.Threat,C:\\old.exe,1/2/2025\r\n";
};

TEST_F(ScanWindowRemovalTest, ThreeRemovalsAreCountedShownAndLoggedInRowOrderWithOneDate) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only; run the tests as root";
  }
  BuildDatabase();
  test::WriteFile(HistoryFile(), kOldRecord);
  const auto window = OpenScanned();
  ResultListModel& rows = window->ThreatRows();
  ASSERT_EQ(rows.rowCount(), 3);
  const QStringList names = Column(rows, 0);
  const QStringList paths = Column(rows, 1);
  Boxes boxes;
  const auto watcher = WatchBoxes(*window, boxes);
  const std::string today = common::ShortDate();
  test::Find<QPushButton>(*window, "Button3")->click();

  EXPECT_EQ(boxes.titles, QStringList{"Information"});
  EXPECT_EQ(boxes.texts, QStringList{"Total Threat Removed : 3 Items"});
  EXPECT_TRUE(boxes.informationIcon);
  // Taken while the box was open, because the rows are deleted once it is closed and the list is
  // empty by now.
  EXPECT_EQ(boxes.statusesWhileOpen,
            (QStringList{"Successfully Removed", "Successfully Removed", "Successfully Removed"}));
  EXPECT_TRUE(boxes.statusesWhole) << "\"Successfully Removed\" is cut off";
  EXPECT_EQ(rows.rowCount(), 0);
  // The whole file is compared, so order, separators and line ends count: the old record, then one
  // "name,path,date" line per row in the list's order, each ending in CR LF.
  std::string expected = kOldRecord;
  for (qsizetype row = 0; row < names.size(); ++row) {
    expected += names.at(row).toStdString() + "," + paths.at(row).toStdString() + "," + today + "\r\n";
    // The scan's own record of found threats must forget the path too, not just the list.
    EXPECT_FALSE(window->State().ThreatFound(paths.at(row).toStdString())) << paths.at(row).toStdString();
  }
  EXPECT_EQ(test::ReadFile(HistoryFile()), expected);
  for (const fs::path& file : {threatA_, threatB_, threatC_}) {
    EXPECT_FALSE(Exists(file)) << file;
  }
  // The suspicious file belongs to the other list, which this button leaves alone.
  EXPECT_TRUE(Exists(suspicious_));
}

TEST_F(ScanWindowRemovalTest, TheCheckedRowsDecideWhatIsRemovedCountedAndLogged) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only; run the tests as root";
  }
  BuildDatabase();
  struct Case {
    std::string title;
    std::vector<bool> checked;  // per scanned row
    bool emptyPathRow;          // a checked row without a path put after the scanned ones
    QStringList boxes;
    std::vector<int> removedRows;  // of the scanned rows
  };
  // In the second case rows 0 and 2 are checked: the box counts 2, the log gains two records and
  // row 1 stays. In the third, row 2 and the row without a path are checked, yet only row 2
  // counts, and a count of one shows no box.
  const std::vector<Case> cases{
      {"one removal shows no box", {false, true, false}, false, {}, {1}},
      {"two removals show the count 2",
       {true, false, true},
       false,
       {"Total Threat Removed : 2 Items"},
       {0, 2}},
      {"a row without a path goes without a count", {false, false, true}, true, {}, {2}},
      {"only a row without a path: nothing counted", {false, false, false}, true, {}, {}},
      {"nothing checked: nothing happens", {false, false, false}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Earlier cases have deleted some of these files, so all three are written again. The content
    // must stay byte for byte what the database was built to recognise, or the scan would not find
    // three rows.
    for (const auto& [file, content] : {std::pair{threatA_, "MZ the first made-up threat"},
                                        std::pair{threatB_, "MZ the second made-up threat"},
                                        std::pair{threatC_, "MZ the third made-up threat"}}) {
      test::WriteFile(file, content);
    }
    test::WriteFile(HistoryFile(), kOldRecord);
    const auto window = OpenScanned();
    ResultListModel& rows = window->ThreatRows();
    ASSERT_EQ(rows.rowCount(), 3);
    const QStringList names = Column(rows, 0);
    const QStringList paths = Column(rows, 1);
    // Every scanned row is set one way or the other, so the case does not depend on how rows are
    // checked after a scan.
    for (int row = 0; row < 3; ++row) {
      rows.setData(rows.index(row, 0),
                   c.checked.at(static_cast<std::size_t>(row)) ? Qt::Checked : Qt::Unchecked,
                   Qt::CheckStateRole);
    }
    // Added after the loop above, so that the indexes 0 to 2 still mean the scanned rows.
    if (c.emptyPathRow) {
      rows.AppendRows({{true, {"Trojan.NoPath", "", "Risks..."}}});
    }
    const ino_t logBefore = Inode(HistoryFile());
    Boxes boxes;
    const auto watcher = WatchBoxes(*window, boxes);
    test::Find<QPushButton>(*window, "Button3")->click();

    EXPECT_EQ(boxes.texts, c.boxes);
    // The expected log and the paths expected to stay are built in one pass over the scanned rows.
    // For the second case that gives the old record plus the records of rows 0 and 2, and `kept`
    // holds the path of row 1.
    std::string expected = kOldRecord;
    QStringList kept;
    for (int row = 0; row < 3; ++row) {
      const bool removed = std::ranges::find(c.removedRows, row) != c.removedRows.end();
      if (removed) {
        expected += names.at(row).toStdString() + "," + paths.at(row).toStdString() + "," +
                    common::ShortDate() + "\r\n";
      } else {
        kept.append(paths.at(row));
      }
    }
    // `kept` has scanned paths only, so this also fails if the row without a path is still in the
    // list.
    EXPECT_EQ(Column(rows, 1), kept) << "the checked rows, and only they, are gone";
    EXPECT_EQ(Column(rows, 2), QStringList(kept.size(), "Risks..."));
    EXPECT_EQ(test::ReadFile(HistoryFile()), expected);
    EXPECT_NE(Inode(HistoryFile()), logBefore) << "the log is written back even when nothing was added";
    for (int row = 0; row < 3; ++row) {
      const bool removed = std::ranges::find(c.removedRows, row) != c.removedRows.end();
      const fs::path file = NativeOf(paths.at(row));
      EXPECT_EQ(Exists(file), !removed) << file;
    }
    if (c.removedRows.empty()) {
      EXPECT_TRUE(Services().ServiceMissing(scanner::kDriverServiceName))
          << "no driver without a counted row";
    }
  }
}

// Needs no root, since nothing is to be deleted.
TEST_F(ScanWindowRemovalTest, ClearingSelectAllLeavesRemoveNothingToDo) {
  BuildDatabase();
  test::WriteFile(HistoryFile(), kOldRecord);
  const auto window = OpenScanned();
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  // One click clears the box and with it the check of each row; the test rests on the rows being
  // checked after a scan.
  test::Find<QCheckBox>(*window, "CheckBox1")->click();
  const ino_t logBefore = Inode(HistoryFile());
  Boxes boxes;
  const auto watcher = WatchBoxes(*window, boxes);
  test::Find<QPushButton>(*window, "Button3")->click();
  EXPECT_TRUE(boxes.texts.isEmpty());
  EXPECT_EQ(window->ThreatRows().rowCount(), 3);
  EXPECT_EQ(Column(window->ThreatRows(), 2), QStringList(3, "Risks..."));
  EXPECT_EQ(test::ReadFile(HistoryFile()), kOldRecord);
  EXPECT_NE(Inode(HistoryFile()), logBefore);
  for (const fs::path& file : {threatA_, threatB_, threatC_}) {
    EXPECT_TRUE(Exists(file)) << file;
  }
}

TEST_F(ScanWindowRemovalTest, AMissingLogIsReportedAndTheRowsStillGo) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only; run the tests as root";
  }
  // The history file is left out on purpose here, where the other tests write one before the
  // window opens.
  BuildDatabase();
  const auto window = OpenScanned();
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  Boxes boxes;
  const auto watcher = WatchBoxes(*window, boxes);
  test::Find<QPushButton>(*window, "Button3")->click();
  ASSERT_EQ(boxes.texts.size(), 2);
  EXPECT_EQ(boxes.texts.at(0), "Total Threat Removed : 3 Items");
  // Only the beginning is compared, as the rest of the message is not what this test is about.
  EXPECT_TRUE(boxes.texts.at(1).startsWith("Cannot open file \"" +
                                           QString::fromStdString(HistoryFile().string()) + "\""))
      << boxes.texts.at(1).toStdString();
  EXPECT_EQ(window->ThreatRows().rowCount(), 0);
  EXPECT_FALSE(Exists(HistoryFile())) << "the scanner never creates the log";
}

TEST_F(ScanWindowRemovalTest, ForceRemoveLeavesHiddenReadOnlyFoldersWhereTheFilesWere) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only, and no folder is made where a file stays";
  }
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  const auto window = OpenScanned();
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    // Only beta.dll is checked, so one folder is expected and the other two rows and their files
    // stay.
    const bool beta = window->ThreatRows().Text(row, 1) == "C:\\Windows\\beta.dll";
    window->ThreatRows().setData(window->ThreatRows().index(row, 0), beta ? Qt::Checked : Qt::Unchecked,
                                 Qt::CheckStateRole);
  }
  EXPECT_FALSE(test::Find<QPushButton>(*window, "suiButton1")->isVisible());
  // click() works on a hidden button as long as it is enabled, so the slot can be reached although
  // the user does not see the button.
  test::Find<QPushButton>(*window, "suiButton1")->click();
  EXPECT_EQ(window->ThreatRows().rowCount(), 2);
  // The file's own name now belongs to a folder, which keeps a new file from being created under
  // it.
  ASSERT_TRUE(fs::is_directory(threatB_));
  // The inner folder's name ends in two dots, which ordinary Windows path handling strips, so a
  // plain path does not lead to it.
  const fs::path inner = threatB_ / "beta.dll..";
  ASSERT_TRUE(fs::is_directory(inner));
  for (const fs::path& folder : {threatB_, inner}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::owner_write, fs::perms::none) << folder;
  }
  EXPECT_EQ(test::ReadFile(HistoryFile()),
            "Adware.Beta,C:\\Windows\\beta.dll," + common::ShortDate() + "\r\n");
  EXPECT_TRUE(fs::is_regular_file(threatA_));
}

TEST_F(ScanWindowRemovalTest, AFileReplacedSinceTheScanStays) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only; run the tests as root";
  }
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  const auto window = OpenScanned();
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  // Another file takes the found one's name; made first, so it cannot reuse the old inode number.
  test::WriteFile(drive_ / "replacement.tmp", "not the file the scan found");
  // The rename puts the new file in the old one's place in one step: the path is as the scan found
  // it, but the file behind it is another.
  fs::rename(drive_ / "replacement.tmp", threatA_);
  Boxes boxes;
  const auto watcher = WatchBoxes(*window, boxes);
  test::Find<QPushButton>(*window, "Button3")->click();
  EXPECT_EQ(test::ReadFile(threatA_), "not the file the scan found");
  EXPECT_FALSE(Exists(threatB_));
  EXPECT_FALSE(Exists(threatC_));
  // The row stays, checked and marked, and the user is told why.
  ASSERT_EQ(window->ThreatRows().rowCount(), 1);
  EXPECT_EQ(window->ThreatRows().Text(0, 2), "Not Removed");
  EXPECT_TRUE(window->ThreatRows().Checked(0));
  // The count box comes first and covers the two that went; the failure box follows with the one
  // that stayed and its reason.
  EXPECT_EQ(boxes.texts, (QStringList{"Total Threat Removed : 2 Items",
                                      "1 threat could not be removed: not the file the scan found."}));
  // Two line ends, so two records: the row that stayed is not logged.
  EXPECT_EQ(std::ranges::count(test::ReadFile(HistoryFile()), '\n'), 2);
}

TEST_F(ScanWindowRemovalTest, OnADriveMountedReadOnlyEveryRowStaysAndTheMessageSaysWhy) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "mounting the drive read-only and removing need root";
  }
  BuildDatabase();
  test::WriteFile(HistoryFile(), kOldRecord);
  const auto window = OpenScanned();
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  // How ntfs-3g mounts a hibernated Windows: the drive's folder, bound over itself read-only.
  const std::string drive = test::ShellQuote(drive_.string());
  // Two steps are needed, because a bind mount takes its read-only flag from a remount. The files
  // stay the same ones the scan found, so the refusal can only come from the mount.
  const auto mounted = test::RunCommand("mount --bind " + drive + " " + drive +
                                        " && mount -o remount,bind,ro " + drive + " 2>&1");
  if (mounted.status != 0) {
    // The first mount may have worked and the second failed, so the bind is undone before
    // skipping; otherwise it would stay on the test's folder.
    test::RunCommand("umount " + drive + " 2>/dev/null");
    GTEST_SKIP() << "this machine cannot make a read-only bind mount: " << mounted.output;
  }
  Boxes boxes;
  const auto watcher = WatchBoxes(*window, boxes);
  test::Find<QPushButton>(*window, "Button3")->click();
  // Unmounted before the results are compared, so that the drive is writable again when the
  // fixture clears up, whatever the checks say.
  EXPECT_EQ(test::RunCommand("umount " + drive).status, 0);

  EXPECT_EQ(Column(window->ThreatRows(), 2), QStringList(3, "Not Removed"));
  // The rows stay checked, so another click on "Remove" would take them again once the drive is
  // writable.
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(window->ThreatRows().Checked(row)) << row;
  }
  // One box covers all three rows, with the shared reason given once and advice for the drive
  // below it. No count box comes up, as nothing was removed.
  EXPECT_EQ(
      boxes.texts,
      QStringList{"3 threats could not be removed: Read-only file system.\n\nC: is mounted read-only, "
                  "and Windows has no saved session on it: mount it read-write (in the file manager, or "
                  "with pexa-scan --mount-rw) to remove threats"});
  EXPECT_EQ(test::ReadFile(HistoryFile()), kOldRecord);
  for (const fs::path& file : {threatA_, threatB_, threatC_}) {
    EXPECT_TRUE(Exists(file)) << file;
  }
}

TEST_F(ScanWindowRemovalTest, EachRemovalEndsItsDriverServiceAndTheWindowsEndDeletesALeftover) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the driver service exists for root only";
  }
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  auto window = OpenScanned();
  EXPECT_TRUE(Services().ServiceMissing(scanner::kDriverServiceName)) << "a scan alone does not install it";
  // Clears all checks, so that the next line leaves row 0 as the only one to remove.
  test::Find<QCheckBox>(*window, "CheckBox1")->click();
  window->ThreatRows().setData(window->ThreatRows().index(0, 0), Qt::Checked, Qt::CheckStateRole);
  test::Find<QPushButton>(*window, "Button3")->click();
  EXPECT_TRUE(Services().ServiceMissing(scanner::kDriverServiceName))
      << "the helper was started for that removal's files alone, and ended with it";
  // One an earlier run left running goes with the window.
  ASSERT_TRUE(Services().InstallDriverService(scanner::kDriverServiceName, "PexaScan",
                                              program_ / scanner::kDriverFile));
  // The service really has to run here: the window's end must then stop it as well as delete it.
  ASSERT_EQ(Services().StartDriverService(scanner::kDriverServiceName), scanner::StartResult::Started);
  // Destroys the window now rather than at the end of the test, so that the checks below see what
  // its destructor left.
  window.reset();
  EXPECT_TRUE(Services().ServiceMissing(scanner::kDriverServiceName));
  EXPECT_FALSE(fs::exists(platform::RuntimeDirectory() / scanner::kDriverDeviceName));
}

TEST_F(ScanWindowRemovalTest, RowsRemovedDuringAScanDoNotComeBack) {
  if (!platform::RunningAsRoot()) {
    GTEST_SKIP() << "the force-delete helper deletes for root only; run the tests as root";
  }
  Put("Windows/First/alpha-copy.exe", "MZ the first made-up threat");
  // The bulk files come after the threat in the list of folders below, so the scan is still busy
  // with them when the threat's row is removed.
  PutBulk("Windows/Bulk", 200);
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  // Names the folders to scan, in order and one to a line. The fixture's three threats lie outside
  // both, so the copy in First is the only row expected.
  test::WriteFile(program_ / "path.ls", "C:\\Windows\\First\r\nC:\\Windows\\Bulk\r\n");
  const auto window = Open();
  // Slow enough for a removal in the middle of the scan.
  test::Find<QRadioButton>(*window, "RadioButton_disu")->click();
  test::Find<QPushButton>(*window, "Button1")->click();
  // Waits for the row and not for the scan's end, so the removal falls in the middle of the scan.
  ASSERT_TRUE(WaitUntil([&] { return window->ThreatRows().rowCount() == 1; }));
  test::Find<QPushButton>(*window, "Button3")->click();
  EXPECT_EQ(window->ThreatRows().rowCount(), 0);
  EXPECT_TRUE(test::Find<QTimer>(*window, "Timer1")->isActive()) << "the scan still runs";
  ASSERT_TRUE(WaitUntil([&] { return Complete(*window); }, 30000));
  // Checked again after the end: results the scan still hands over must not bring back the removed
  // row.
  EXPECT_EQ(window->ThreatRows().rowCount(), 0);
  EXPECT_EQ(std::ranges::count(test::ReadFile(HistoryFile()), '\n'), 1);
}

}  // namespace
}  // namespace pexa::scanner
