// The Custom-scan folder picker on its own: the remembered list, its editing rules, the folder browser
// and "Scan Now".

#include "common/qt/folder_picker.h"

#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/drive_map.h"
#include "tests/gui/gui_fixture.h"

namespace pexa::qt {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Drives a real picker dialog through its buttons and checks what comes out: the rows in the list,
// the text of path1.ls and path.ls in a temporary program folder, and a count of scan callbacks. A
// typical test writes path1.ls, opens the picker, edits the rows, clicks "Scan Now" and reads the
// lists back. Dialogs and message boxes are answered by timer-driven handlers, which must exist
// before the call that brings the box up, because that call waits until it is closed.
class PickerTest : public test::ProgramFixture {
 protected:
  // The base fixture has already linked c to drive_ in this folder, so the map read here knows C:
  // and no other letter.
  PickerTest() : drives_(platform::DriveMap::FromDosDevices(program_ / "dosdevices")) {}

  // The picker keeps a pointer to drives_ and a callback holding `this`, so it must not outlive
  // the fixture. The remembered list is loaded by the time this returns: write path1.ls before
  // calling it.
  std::unique_ptr<FolderPicker> Open() {
    auto picker = std::make_unique<FolderPicker>(PickerOptions{.programDir = program_,
                                                               .drives = &drives_,
                                                               .clientSize = {332, 261},
                                                               .position = std::nullopt,
                                                               .browseTitle = "Select Folders:",
                                                               .scanNowName = "Button3",
                                                               .scanNow = [this] { ++scans_; }});
    // open() returns at once, unlike exec(), so the test goes on with the dialog showing.
    picker->open();
    return picker;
  }
  static QStringList Items(const FolderPicker& picker) {
    QStringList items;
    for (int row = 0; row < picker.CheckListBox1->count(); ++row) {
      items.append(picker.CheckListBox1->item(row)->text());
    }
    return items;
  }
  static void ClickItem(const FolderPicker& picker, int row) {
    QListWidget* list = picker.CheckListBox1;
    const QRect rect = list->visualItemRect(list->item(row));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(20, 0));
  }
  // "Add" with the browser answered by choosing `native` (or cancelling when empty).
  static void Add(FolderPicker& picker, const fs::path& native, std::string* title = nullptr) {
    // The handler must be in place before the click below, which does not return until the browser
    // is closed. The picker is modal too and can be handed over first; the cast skips it, and
    // message boxes as well.
    const test::ModalHandler browser([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (title != nullptr) {
          *title = dialog->windowTitle().toStdString();
        }
        if (native.empty()) {
          dialog->reject();
          return;
        }
        // With nothing typed in, the browser's answer is the folder it shows.
        dialog->setDirectory(QString::fromStdString(native.string()));
        // QFileDialog declares accept() protected while QDialog has it public: the cast gives
        // access, and the virtual call still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept, as its button runs it
      }
    });
    picker.Button1->click();
  }

  platform::DriveMap drives_;
  int scans_ = 0;
};

TEST_F(PickerTest, LoadsTheRememberedFoldersSortedWithoutDuplicatesAndChecked) {
  // Duplicates are found without regard to case and the first spelling stays: "c:\tools" goes,
  // "C:\Tools" is kept. "D:\Data" is kept although no D: is mapped.
  test::WriteFile(program_ / "path1.ls", "C:\\Tools\r\nD:\\Data\r\nc:\\tools\r\nC:\\\r\n");
  const auto picker = Open();
  EXPECT_EQ(picker->windowTitle(), "Pexa Anti-Spyware");
  EXPECT_EQ(picker->size(), QSize(332, 261));
  EXPECT_EQ(picker->ScanNowButton->objectName(), "Button3");
  EXPECT_EQ(Items(*picker), (QStringList{"C:\\", "C:\\Tools", "D:\\Data"}));
  for (int row = 0; row < picker->CheckListBox1->count(); ++row) {
    EXPECT_EQ(picker->CheckListBox1->item(row)->checkState(), Qt::Checked);
  }
  EXPECT_FALSE(picker->Button2->isEnabled());
}

TEST_F(PickerTest, AMissingListIsReportedAndThePickerStartsEmpty) {
  // The fixture's constructor writes an empty path1.ls, so it has to be removed to get the missing
  // case.
  fs::remove(program_ / "path1.ls");
  const test::MessageBoxes boxes;
  const auto picker = Open();
  // ASSERT, because constFirst() on an empty list is not allowed.
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith(
      "Cannot open file \"" + QString::fromStdString((program_ / "path1.ls").string())));
  EXPECT_EQ(picker->CheckListBox1->count(), 0);
}

TEST_F(PickerTest, DeleteSelectedIsEnabledByAClickAndRemovesTheSelectedFolder) {
  test::WriteFile(program_ / "path1.ls", "C:\\A\r\nC:\\B\r\nC:\\C\r\n");
  const auto picker = Open();
  ClickItem(*picker, 1);
  EXPECT_TRUE(picker->Button2->isEnabled());
  picker->Button2->click();
  EXPECT_EQ(Items(*picker), (QStringList{"C:\\A", "C:\\C"}));
  // Deleting leaves no folder selected for a second delete, so the button is off until the next
  // click.
  EXPECT_FALSE(picker->Button2->isEnabled());
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"), "C:\\A\r\nC:\\B\r\nC:\\C\r\n");  // only "Scan Now" saves
}

TEST_F(PickerTest, TheFolderBrowserOpensOnAWindowsDrive) {
  const fs::path second = dir_ / "drive_d";
  fs::create_directories(second);
  struct Case {
    const char* title;
    std::vector<std::pair<char, fs::path>> letters;
    fs::path opensAt;
  };
  const std::vector<Case> cases{
      {"C: where it is mapped", {{'D', second}, {'C', drive_}}, drive_},
      {"else the first drive", {{'D', second}}, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::optional<platform::DriveMap> drives = platform::DriveMap::FromLetters(c.letters);
    ASSERT_TRUE(drives.has_value());
    // Built by hand because Open() always passes the fixture's own map. The picker is declared
    // after `drives` and so is destroyed before it.
    FolderPicker picker(PickerOptions{.programDir = program_,
                                      .drives = &*drives,
                                      .clientSize = {332, 261},
                                      .position = std::nullopt,
                                      .browseTitle = "Select Folders:",
                                      .scanNowName = "Button3",
                                      .scanNow = [] {}});
    picker.open();
    QString shown;
    const test::ModalHandler browser([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        shown = dialog->directory().absolutePath();
        dialog->reject();
      }
    });
    picker.Button1->click();
    // canonical() resolves links in the temporary path. If no browser appeared, `shown` is empty
    // and this fails.
    EXPECT_EQ(shown.toStdString(), fs::canonical(c.opensAt).string());
  }
}

TEST_F(PickerTest, AddAppendsTheChosenFolderInWindowsForm) {
  fs::create_directories(drive_ / "Program Files/Tools");
  const auto picker = Open();
  std::string title;
  Add(*picker, drive_, &title);
  EXPECT_EQ(title, "Select Folders:");
  // The mapped folder is replaced by its letter and the slashes turned: drive_/Program Files/Tools
  // becomes "C:\Program Files\Tools".
  Add(*picker, drive_ / "Program Files" / "Tools");
  Add(*picker, drive_ / "Program Files" / "Tools");  // no test for duplicates here
  Add(*picker, {});                                  // cancelled
  EXPECT_EQ(Items(*picker), (QStringList{"C:\\", "C:\\Program Files\\Tools", "C:\\Program Files\\Tools"}));
  EXPECT_EQ(picker->CheckListBox1->item(2)->checkState(), Qt::Checked);

  // A folder on no Windows drive could never be scanned: the user is told and nothing is added.
  const test::MessageBoxes boxes;
  // The parent of drive_, so it lies outside the one mapped folder.
  Add(*picker, dir_.Path());
  EXPECT_EQ(picker->CheckListBox1->count(), 3);
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().contains("is not on a Windows drive"));

  picker->ScanNowButton->click();
  // path1.ls keeps the rows as they stand, duplicates included. path.ls drops the repeated folder
  // and the backslash of "C:\".
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"),
            "C:\\\r\nC:\\Program Files\\Tools\r\nC:\\Program Files\\Tools\r\n");
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\nC:\\Program Files\\Tools\r\n");
}

// A folder whose name holds a line break would be read from path.ls as two folders: "Add" refuses it
// with the reason. A remembered folder with another control character (path1.ls edited by hand) is
// shown escaped, and "Scan Now" leaves it out of path1.ls, says so and starts no scan that would walk
// less than was checked.
TEST_F(PickerTest, FoldersWithControlCharactersAreShownEscapedAndNeverListed) {
  test::WriteFile(program_ / "path1.ls", "C:\\Tools\r\nC:\\esc\x1b[2J\r\n");
  fs::create_directories(drive_ / "a\nZ:");
  const auto picker = Open();
  // Only the name with the control character is escaped, which also doubles its backslash;
  // "C:\Tools" keeps its single one.
  EXPECT_EQ(Items(*picker), (QStringList{"C:\\\\esc\\x1b[2J", "C:\\Tools"}));

  {
    // The block ends this collector before the next one starts, so each counts its own boxes from
    // zero.
    const test::MessageBoxes boxes;
    // Written to path.ls, this name would read back as the two lines "C:\a" and "Z:".
    Add(*picker, drive_ / "a\nZ:");
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_EQ(boxes.Texts().constFirst().toStdString(),
              "The folder \"C:\\\\a\\nZ:\" cannot be scanned: its name holds a line break.");
    EXPECT_EQ(picker->CheckListBox1->count(), 2);
  }

  const test::MessageBoxes boxes;
  picker->ScanNowButton->click();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_EQ(boxes.Texts().constFirst().toStdString(),
            "\"C:\\\\esc\\x1b[2J\" is left out of path1.ls: its name holds a control character (\\x1b).");
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"), "C:\\Tools\r\n");
  EXPECT_FALSE(fs::exists(program_ / "path.ls"));
  EXPECT_EQ(scans_, 0);
  EXPECT_TRUE(picker->isVisible());

  // Without it, the scan starts.
  picker->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
  picker->ScanNowButton->click();
  EXPECT_EQ(scans_, 1);
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Tools\r\n");
}

TEST_F(PickerTest, ScanNowRemembersTheCheckedFoldersAndStartsTheScan) {
  test::WriteFile(program_ / "path1.ls", "C:\\Tools\r\nC:\\\r\nC:\r\nc:\\old\r\n");
  const auto picker = Open();
  // "C:" and "C:\" count as different folders when the list is loaded. Case is ignored in sorting,
  // so "c:\old" comes before "C:\Tools" and is row 2.
  ASSERT_EQ(Items(*picker), (QStringList{"C:", "C:\\", "c:\\old", "C:\\Tools"}));
  picker->CheckListBox1->item(2)->setCheckState(Qt::Unchecked);
  picker->ScanNowButton->click();
  EXPECT_EQ(scans_, 1);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(picker->result(), QDialog::Accepted);
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"), "C:\r\nC:\\\r\nC:\\Tools\r\n");
  // "C:\" loses its backslash after the duplicates are gone, so "C:" stands twice.
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\nC:\r\nC:\\Tools\r\n");
}

TEST_F(PickerTest, ScanNowWithNothingCheckedWritesEmptyListsAndStillScans) {
  test::WriteFile(program_ / "path1.ls", "C:\\Tools\r\n");
  const auto picker = Open();
  // No row is left checked, yet this is not treated as an error: both lists come out empty and the
  // callback still runs.
  picker->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
  picker->ScanNowButton->click();
  EXPECT_EQ(scans_, 1);
  EXPECT_EQ(test::ReadFile(program_ / "path1.ls"), "");
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "");
}

TEST_F(PickerTest, AFailedWriteIsReportedAndThePickerStaysOpen) {
  test::WriteFile(program_ / "path1.ls", "C:\\Tools\r\n");
  const auto picker = Open();
  // The swap comes after Open(), so loading succeeds and only the save fails. A folder of that
  // name cannot be opened for writing.
  fs::remove(program_ / "path1.ls");
  test::WriteFile(program_ / "path1.ls" / "blocker", "a folder where the list should be");
  const test::MessageBoxes boxes;
  picker->ScanNowButton->click();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith("Cannot open file"));
  EXPECT_EQ(scans_, 0);
  EXPECT_TRUE(picker->isVisible());
  // path.ls is not written once path1.ls has failed, so no list is left behind for a scan that did
  // not start.
  EXPECT_FALSE(fs::exists(program_ / "path.ls"));
}

}  // namespace
}  // namespace pexa::qt
