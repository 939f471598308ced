// The console's "Threat Net" page on the offscreen platform: runs over a real drivers folder with lists
// built by pexa-sigtool, the controls used while a run is under way, and the submission of what it found
// to the real development FTP server.

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "common/qt/nested_transfer.h"
#include "tests/gui/console_fixture.h"
#include "tests/support/mapping_process.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;

// Paths as the page shows them: the tests put files under `drive_`, and the list names them as on
// drive C, so `Windows/System32/drivers/a.sys` is listed as `C:\Windows\System32\drivers\a.sys`.
constexpr const char* kDrivers = "C:\\Windows\\System32\\drivers\\";

// Each test gets a fresh drivers folder with three files, opens a window and presses the page's
// own buttons. A click on Start returns when the run has ended, so results are checked on the next
// line. The run handles events while it works, and whatever must happen during it has to be
// arranged before that click, through `OnFirstFinding` or a message box helper.
class ConsoleThreatNetTest : public ConsoleFixture {
 protected:
  // The name is part of the content (`MZ a.sys`, `MZ b.sys`, `MZ c.sys`), so the three files
  // differ from one another.
  ConsoleThreatNetTest() {
    test::MakeFolders(drive_, {"Users/Demo/AppData/Local/Temp"});
    BuildDatabase();
    for (const char* name : {"a.sys", "b.sys", "c.sys"}) {
      Put(std::string("Windows/System32/drivers/") + name, std::string("MZ ") + name);
    }
  }

  // Turns the list into plain strings that carry the check state, for example `[x]
  // C:\Windows\System32\drivers\a.sys`, so that one comparison covers paths and check marks
  // together.
  static QStringList Items(const ConsoleWindow& window) {
    QStringList items;
    const auto* list = Find<QListWidget>(Sheet(window, kThreatNetPage), "CheckListBox2");
    for (int row = 0; row < list->count(); ++row) {
      const QListWidgetItem* item = list->item(row);
      // The parentheses matter: the mark is chosen first and the path is then appended to either
      // one.
      items << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text();
    }
    return items;
  }
  // Findings are compared sorted because the order in which a folder walk meets the files is not
  // fixed. It works on its own copy and leaves the caller's list as it was.
  static QStringList Sorted(QStringList items) {
    items.sort();
    return items;
  }
  // Runs `action` from the run's own event processing once the run has found its first file.
  static void OnFirstFinding(ConsoleWindow& window, const std::function<void()>& action) {
    // The connection is spent by the first insertion, whatever the count is then, so the list has
    // to be empty when the run starts. With rows already in it the action would not be called at
    // all.
    QObject::connect(
        Find<QListWidget>(Sheet(window, kThreatNetPage), "CheckListBox2")->model(),
        &QAbstractItemModel::rowsInserted, &window,
        [&window, action] {
          if (Find<QListWidget>(Sheet(window, kThreatNetPage), "CheckListBox2")->count() == 1) {
            // The zero timer lets the insertion finish before the action runs. Called directly,
            // the action would change or empty the list from inside the model's own signal.
            QTimer::singleShot(0, &window, action);
          }
        },
        Qt::SingleShotConnection);
  }
};

TEST_F(ConsoleThreatNetTest, ControlsHaveTheirPlacesAndTexts) {
  const auto window = Open();
  const struct {
    QWidget* control;
    QRect geometry;
    QString text;
  } controls[] = {
      {Find<QLabel>(Sheet(*window, kThreatNetPage), "Label17"),
       {13, 8, 430, 20},
       "Detecting malware like worms, trojans and viruses, or spyware..."},
      {Find<QLabel>(Sheet(*window, kThreatNetPage), "Label16"), {12, 33, 200, 20}, "Suspicious Files :"},
      {Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2"), {8, 55, 433, 221}, ""},
      {Find<QLabel>(Sheet(*window, kThreatNetPage), "Label12"), {12, 283, 430, 20}, "......."},
      {Find<QLabel>(Sheet(*window, kThreatNetPage), "Label14"),
       {12, 305, 430, 20},
       "Your Contact E-mail (if you need a reply)"},
      {Find<QLineEdit>(Sheet(*window, kThreatNetPage), "Edit_Email_1"), {10, 330, 429, 19}, "@"},
      {Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1"), {7, 369, 80, 20}, "Select All"},
      // The buttons sit a little right of the other measures, so that the skin's bold captions fit.
      {Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1"), {90, 365, 80, 27}, "Start"},
      {Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_Sub_4"), {199, 365, 80, 27}, "Submit"},
      {Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_clean_6"),
       {308, 365, 80, 27},
       "Clear All"},
      {Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1"), {67, 113, 265, 85}, ""},
      {Find<QProgressBar>(Sheet(*window, kThreatNetPage), "ProgressBar_tance_1"), {8, 48, 241, 22}, ""},
  };
  // The text is checked by the kind of control. A check box is a `QAbstractButton` too and takes
  // the first branch; the list, the group box and the progress bar match none, so their empty text
  // in the table is not compared.
  for (const auto& c : controls) {
    EXPECT_EQ(c.control->geometry(), c.geometry) << c.control->objectName().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(c.control)) {
      EXPECT_EQ(button->text(), c.text);
    } else if (auto* label = qobject_cast<QLabel*>(c.control)) {
      EXPECT_EQ(label->text(), c.text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(c.control)) {
      EXPECT_EQ(edit->text(), c.text);
    }
  }
  EXPECT_TRUE(Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")->isChecked());
  // `isHidden()` asks whether the box itself is hidden. `isVisible()` would also be false when
  // merely its page is not the current one, and would prove nothing here.
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isHidden());
}

TEST_F(ConsoleThreatNetTest, RunsListFindingsCheckedAndAddToTheList) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  // Unchecked "Select All" does not stop later findings from coming checked.
  Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")->click();
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  // Written in sorted order already, so just the page's side needs `Sorted`.
  const QStringList once{QString("[x] ") + kDrivers + "a.sys", QString("[x] ") + kDrivers + "b.sys",
                         QString("[x] ") + kDrivers + "c.sys"};
  EXPECT_EQ(Sorted(Items(*window)), once);
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kThreatNetPage), "Label12")->text(), "Complete!");
  EXPECT_EQ(Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->text(), "Start");
  EXPECT_FALSE(window->ThreatNetActive());

  // Findings are not merged by path: after two runs the three files fill six rows, each path
  // twice.
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  EXPECT_EQ(Sorted(Items(*window)), Sorted(once + once)) << "a second run lists them again";
  // "Select All" was switched off before the first run, so this click switches it on and the next
  // one off again. The second click has to clear all six rows, those of the earlier run included.
  Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")->click();
  Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")->click();
  const QStringList cleared = Items(*window);
  EXPECT_TRUE(std::none_of(cleared.begin(), cleared.end(),
                           [](const QString& item) { return item.startsWith("[x]"); }));
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_clean_6")->click();
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 0);
}

// A program that removed its library after loading it: the library is listed under its path, and its
// item says why no file is there any more.
TEST_F(ConsoleThreatNetTest, AModuleRemovedAfterLoadingIsListedWithANote) {
  // The order matters: the file must exist while the process loads it, and must be gone before the
  // run starts. `process` lives to the end of the test, which keeps the library loaded during the
  // run.
  Put("Program Files/Gone/gone.dll", "MZ removed after loading");
  const test::MappingProcess process({drive_ / "Program Files/Gone/gone.dll"});
  fs::remove(drive_ / "Program Files/Gone/gone.dll");
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  QStringList notes;
  for (int row = 0; row < Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count();
       ++row) {
    const QListWidgetItem* item =
        Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->item(row);
    // Path and tooltip are joined because `contains` on a string list compares whole entries. An
    // entry ending in `a.sys|` therefore also proves that an ordinary finding carries no note.
    notes << item->text() + "|" + item->toolTip();
  }
  EXPECT_TRUE(notes.contains(
      "C:\\Program Files\\Gone\\gone.dll|This file was deleted after its program had started; it was "
      "examined in the running program."))
      << notes.join('\n').toStdString();
  EXPECT_TRUE(notes.contains(QString(kDrivers) + "a.sys|")) << notes.join('\n').toStdString();
}

TEST_F(ConsoleThreatNetTest, ControlsWorkWhileARunIsUnderWay) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  // All three start as false, so the test also fails if the action is not run.
  bool stoppedAtOnce = false;
  bool secondStartRefused = false;
  bool uncheckedTheFirst = false;
  // Capturing the locals by reference is sound because the action runs inside the Start click
  // further down, while this function is still active.
  OnFirstFinding(*window, [&] {
    Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")
        ->click();  // "Select All" off: the one item found so far
    uncheckedTheFirst =
        Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->item(0)->checkState() ==
        Qt::Unchecked;
    Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();  // "Stop"
    // Label and caption change within the click itself, although the run is still on the call
    // stack below this action.
    stoppedAtOnce =
        Find<QLabel>(Sheet(*window, kThreatNetPage), "Label12")->text() == "Complete!" &&
        Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->text() == "Start";
    Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")
        ->click();  // "Start" while the stopped run winds down
    // The run still counts as active while the button already reads "Start". A click in that state
    // must be ignored, and the unchanged caption shows that no new run took over.
    secondStartRefused =
        window->ThreatNetActive() &&
        Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->text() == "Start";
  });
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  EXPECT_TRUE(uncheckedTheFirst);
  EXPECT_TRUE(stoppedAtOnce);
  EXPECT_TRUE(secondStartRefused);
  // The folder walk ends at its next step: the item found before the stop stays, nothing more comes.
  ASSERT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 1);
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kThreatNetPage), "Label12")->text(), "Complete!");
  EXPECT_FALSE(window->ThreatNetActive());
}

TEST_F(ConsoleThreatNetTest, TheProgramsEndStopsARun) {
  const auto window = Open();
  // The program is ended from inside the run. The Start click must still return normally, with the
  // one finding kept and the run no longer active.
  OnFirstFinding(*window, [&] { window->EndProgram(); });
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 1);
  EXPECT_FALSE(window->ThreatNetActive());
  EXPECT_TRUE(qt::Quitting());
}

TEST_F(ConsoleThreatNetTest, AListThatCannotBeReadIsReportedOnceAndTheButtonReturnsToStart) {
  // Removed before the window opens, so the list is absent for the console's whole life.
  fs::remove(program_ / "lib/LibExt5.db");
  const auto window = Open();
  // Must exist before the click: the message comes up during the run and waits for an answer, so
  // without it the click would not return.
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  // One message although the folder holds three files. The assertion also guards `constFirst()`,
  // which needs a non-empty list.
  ASSERT_EQ(boxes.Seen().size(), 1);
  EXPECT_TRUE(boxes.Seen().constFirst().contains("LibExt5.db")) << boxes.Seen().constFirst().toStdString();
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 0);
  EXPECT_EQ(Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->text(), "Start");
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kThreatNetPage), "Label12")->text(), "Complete!");
  EXPECT_FALSE(window->ThreatNetActive());
}

TEST_F(ConsoleThreatNetTest, SubmitSendsTheCheckedItemsAndEmptiesTheList) {
  FtpServer server;
  UseServer(server);
  const auto window = Open();
  // The page must be the current one, as the wait box cannot be visible on a page that is not
  // shown.
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  Find<QLineEdit>(Sheet(*window, kThreatNetPage), "Edit_Email_1")->setText("me@example.org");
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  ASSERT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 3);
  // Row 1 is whichever file the walk met second, so its name is read from the row and not assumed.
  Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->item(1)->setCheckState(Qt::Unchecked);
  const QString unchecked =
      Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->item(1)->text();
  // Keeps what follows the last backslash: in `C:\Windows\System32\drivers\b.sys` that is at index
  // 27, and the name starts at 28.
  const std::string uncheckedName = unchecked.mid(unchecked.lastIndexOf('\\') + 1).toStdString();
  int progressMaximum = 0;
  // Starts as true and is only ever and-ed, so a single progress step with the wait box hidden or
  // a button enabled makes it false for good. If no step came at all it would stay true, but
  // `progressMaximum` would then still be 0 and fail the size check below.
  bool waitBoxWhileSending = true;
  QObject::connect(
      Find<QProgressBar>(Sheet(*window, kThreatNetPage), "ProgressBar_tance_1"), &QProgressBar::valueChanged,
      window.get(), [&] {
        progressMaximum =
            Find<QProgressBar>(Sheet(*window, kThreatNetPage), "ProgressBar_tance_1")->maximum();
        waitBoxWhileSending =
            waitBoxWhileSending &&
            Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isVisible() &&
            !Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->isEnabled() &&
            !Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_clean_6")->isEnabled();
      });
  // The second argument names the widget whose visibility is noted while the message is open;
  // `ShownBehind` returns it, one entry for each message.
  Answers boxes(QMessageBox::Ok, Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1"));
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_Sub_4")->click();

  EXPECT_EQ(boxes.Seen(), QStringList({"Information|The submission process has completed!Thank you!"}));
  EXPECT_EQ(boxes.ShownBehind(), QList<bool>{true}) << "the message shows over the wait box";
  // The unchecked item goes as well: a completed submission empties the whole list, not just what
  // was sent.
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 0);
  EXPECT_EQ(Pages(*window)->currentIndex(), kScanSystemPage);
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isHidden());
  EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_clean_6")->isEnabled());
  EXPECT_TRUE(waitBoxWhileSending);
  const std::vector<std::string> stored = server.Files("dirtro");
  ASSERT_EQ(stored.size(), 1u);
  // The address typed on the page becomes the end of the stored name, after an `@` of its own.
  EXPECT_TRUE(stored.front().ends_with("@me@example.org.7z")) << stored.front();
  // The bar's range is the size of the uploaded archive in bytes.
  EXPECT_EQ(progressMaximum, static_cast<int>(fs::file_size(server.Root() / "dirtro" / stored.front())));
  // With `-slt`, 7zz prints each property on a line of its own, so an entry can be found as `Path
  // = a.sys`.
  const std::string listed =
      test::RunCommand("7zz l -slt -p- " +
                       test::ShellQuote((server.Root() / "dirtro" / stored.front()).string()))
          .output;
  for (const char* name : {"a.sys", "b.sys", "c.sys"}) {
    // Compares two truth values: a name must be listed exactly when it is not the unchecked one.
    // The line break in the search text ties the match to the whole name.
    EXPECT_EQ(listed.find(std::string("Path = ") + name + "\n") != std::string::npos, name != uncheckedName)
        << name << "\n"
        << listed;
  }
}

// Submit sends the files the run examined or nothing: one replaced since (another file at its path) fails
// the submission, which the page reports as any failed upload, and the list stays for another try.
TEST_F(ConsoleThreatNetTest, SubmitSendsNothingWhenAFileIsNoLongerTheOneExamined) {
  FtpServer server;
  UseServer(server);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  ASSERT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 3);
  const fs::path replaced = drive_ / "Windows/System32/drivers/b.sys";
  // The content is the same as that of the examined file, so the refusal has to rest on it being
  // another file, not on different bytes. Writing beside the old file and renaming over it ensures
  // that; writing in place would keep the same file.
  test::WriteFile(replaced.string() + ".new", "MZ b.sys");
  fs::rename(replaced.string() + ".new", replaced);

  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_Sub_4")->click();

  ASSERT_EQ(boxes.Seen().size(), 1);
  // The text before the bar is the message's title, so the check does not depend on the wording of
  // the message itself.
  EXPECT_TRUE(boxes.Seen().constFirst().startsWith("Connection error.|"))
      << boxes.Seen().constFirst().toStdString();
  // All three rows stay, including the two whose files did not change.
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 3);
  EXPECT_TRUE(server.Files("dirtro").empty());
}

// A submission started during a run takes the items checked at that moment; the run goes on afterwards.
TEST_F(ConsoleThreatNetTest, SubmitDuringARunSendsWhatWasFoundSoFar) {
  FtpServer server;
  UseServer(server);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  QString first;
  // The submission runs nested inside the Start click. The path is noted first because the
  // submission takes the row away.
  OnFirstFinding(*window, [&] {
    first = Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->item(0)->text();
    Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_Sub_4")->click();
  });
  // Needed before Start, as the completion message appears while that click is still in progress.
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  EXPECT_EQ(boxes.Seen(), QStringList({"Information|The submission process has completed!Thank you!"}));
  const std::vector<std::string> stored = server.Files("dirtro");
  ASSERT_EQ(stored.size(), 1u);
  const std::string listed =
      test::RunCommand("7zz l -slt -p- " +
                       test::ShellQuote((server.Root() / "dirtro" / stored.front()).string()))
          .output;
  const std::string firstName = first.mid(first.lastIndexOf('\\') + 1).toStdString();
  EXPECT_NE(listed.find("Path = " + firstName + "\n"), std::string::npos) << listed;
  // Of the three files one was sent and its row removed; the run then added the other two.
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 2)
      << "the two files found after the submission";
  EXPECT_FALSE(Items(*window).join(' ').contains(first));
}

TEST_F(ConsoleThreatNetTest, SubmitWithNothingCheckedWarnsInFrontOfTheWaitBox) {
  FtpServer server;
  UseServer(server);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_star_1")->click();
  // Unchecks all three findings, so the list is full but nothing is chosen.
  Find<QCheckBox>(Sheet(*window, kThreatNetPage), "CheckBox_tance1")->click();
  QStringList seen;
  bool waitBoxBehind = false;
  // A handler of its own takes the place of `Answers` because the icon must be read while the box
  // is open, together with the state of the wait box.
  const test::ModalHandler handler([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << box->windowTitle() + "|" + box->text();
      waitBoxBehind = Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isVisible() &&
                      box->icon() == QMessageBox::Warning;
      // The click is left to the event loop, so the handler returns first and the box then closes
      // through its Ok button. Unanswered, it would keep the Submit click from returning.
      QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    }
  });
  Find<QPushButton>(Sheet(*window, kThreatNetPage), "Button_tance_Sub_4")->click();
  EXPECT_EQ(seen, QStringList({"Information|Please specify a file to submit."}));
  EXPECT_TRUE(waitBoxBehind);
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isHidden());
  // A refused submission leaves the findings in place, so the user can check some and submit
  // again.
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->count(), 3);
  EXPECT_TRUE(server.Files("dirtro").empty());
}

}  // namespace
}  // namespace pexa::console
