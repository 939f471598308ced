// The console's "Submit Sample" page on the offscreen platform against the real development FTP server:
// its controls, the file list, and every way a submission ends.

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <regex>

#include "common/qt/nested_transfer.h"
#include "tests/gui/console_fixture.h"
#include "tests/support/ftp_server.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;

// Drives the console's sample submission page through its real widgets and checks what the user
// sees, what the FTP server stores and what stays on disk. Files are handed to the window, turn
// into checkable rows showing Windows paths, and are packed into one archive that is uploaded. The
// click on the submit button returns only when the submission has ended, so results are checked
// straight after it, while anything that must happen during packing or upload runs from a timer or
// signal set up beforehand. The server settings are written before the window opens in each test
// that uses a server.
constexpr const char* kConnectionError =
    "Connection error.|Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the "
    "Internet!";

// Adds sample files and small readers of the page's state to the console fixture, so that a test
// can compare the whole list, the leftovers in the Temp folder or the server's log in one
// expectation.
class ConsoleSubmitTest : public ConsoleFixture {
 protected:
  // Two samples lie below the folder that stands for drive C:, so they have a Windows path such as
  // C:\Tools\two.exe. The third lies beside that folder and has none, which is what the refusal
  // test needs.
  ConsoleSubmitTest() {
    Put("Windows/one.dll", "MZ one");
    Put("Tools/two.exe", "MZ two");
    test::WriteFile(dir_ / "elsewhere/x.exe", "MZ outside every drive");
  }

  // Flattens the list into one string per row, check mark first, so that order, check state and
  // text are compared together: a checked row reads "[x] C:\Windows\one.dll", an unchecked one "[
  // ] C:\Windows\one.dll".
  static QStringList Items(const ConsoleWindow& window) {
    QStringList items;
    const auto* list = Find<QListWidget>(Sheet(window, kSubmitSamplePage), "CheckListBox1");
    for (int row = 0; row < list->count(); ++row) {
      const QListWidgetItem* item = list->item(row);
      items << (item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text();
    }
    return items;
  }
  // Clicks the middle of a row with a real mouse event, so the list's own selection handling runs.
  // visualItemRect gives viewport coordinates, hence the event goes to the viewport and not to the
  // list widget.
  static void ClickList(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Names what lies in the program's Temp folder. A folder that does not exist counts as empty;
  // without the check the directory iterator would throw.
  [[nodiscard]] std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    if (fs::exists(program_ / "Temp")) {
      for (const auto& entry : fs::directory_iterator(program_ / "Temp")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }
  // Tells whether any client has reached the server so far, from the "<connect>" entry in its log.
  static bool Connected(const FtpServer& server) {
    const std::vector<std::string> log = server.Log();
    return std::find(log.begin(), log.end(), "<connect>") != log.end();
  }
};

TEST_F(ConsoleSubmitTest, ControlsHaveTheirPlacesAndTexts) {
  const auto window = Open();
  // The rectangles are relative to each control's parent widget, as geometry() reports them, so
  // those of controls with different parents cannot be compared with each other.
  const struct {
    QWidget* control;
    QRect geometry;
    QString text;
  } controls[] = {
      {Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1"), {8, 38, 433, 243}, ""},
      {Find<QLineEdit>(Sheet(*window, kSubmitSamplePage), "Edit_email_FTP1"), {10, 316, 431, 19}, "@"},
      // The buttons are wider than the other controls' measures suggest, so that the skin's bold captions
      // fit.
      {Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Open"),
       {40, 358, 90, 25},
       "Browse..."},
      {Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del"),
       {140, 358, 128, 25},
       "Delete Selected"},
      {Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up"), {278, 358, 80, 25}, "Submit"},
      {Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP"), {67, 96, 265, 85}, ""},
      {Find<QProgressBar>(Sheet(*window, kSubmitSamplePage), "ProgressBar_FTP"), {8, 48, 241, 22}, ""},
  };
  // The actual widget type decides what is compared: the text is checked for push buttons and line
  // edits, while for the list, the group box and the progress bar the empty text merely fills the
  // row.
  for (const auto& c : controls) {
    EXPECT_EQ(c.control->geometry(), c.geometry) << c.control->objectName().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(c.control)) {
      EXPECT_EQ(button->text(), c.text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(c.control)) {
      EXPECT_EQ(edit->text(), c.text);
    }
  }
}

// Both pages' contact boxes: whether the user clicks into the box (after its "@") or tabs into it,
// what is typed replaces the "@"; a box the user has written in keeps its text on the next visit.
TEST_F(ConsoleSubmitTest, TypingIntoAContactBoxReplacesItsAtSign) {
  // A widget has keyboard focus only while its window is active, so the window is shown and
  // activated before any focus is checked.
  const auto window = Open();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    int page;
    QLineEdit* edit;
    bool click;
  } boxes[] = {
      {kSubmitSamplePage, Find<QLineEdit>(Sheet(*window, kSubmitSamplePage), "Edit_email_FTP1"), true},
      {kThreatNetPage, Find<QLineEdit>(Sheet(*window, kThreatNetPage), "Edit_Email_1"), false}};
  // The cursor starts at 0, in front of the "@". Plain typing there would leave the "@" behind the
  // address, so the expected text also proves that the sign was taken out.
  for (const auto& box : boxes) {
    Pages(*window)->setCurrentIndex(box.page);
    EXPECT_EQ(box.edit->cursorPosition(), 0);
    if (box.click) {
      // Four pixels from the right edge is well past the short text, so the click puts the cursor
      // behind the "@".
      QTest::mouseClick(box.edit, Qt::LeftButton, {}, QPoint(box.edit->width() - 4, box.edit->height() / 2));
    } else {
      box.edit->setFocus(Qt::TabFocusReason);
    }
    // Lets work that the focus change may have queued finish before the first key arrives.
    QApplication::processEvents();
    ASSERT_TRUE(box.edit->hasFocus()) << box.edit->objectName().toStdString();
    QTest::keyClicks(box.edit, "newcomer@example.org");
    EXPECT_EQ(box.edit->text(), "newcomer@example.org") << box.edit->objectName().toStdString();

    // The second visit starts from a box without focus. The click lands at the end of the text, so
    // ".uk" is appended; had the box been emptied or selected again, only ".uk" would remain.
    box.edit->clearFocus();
    QTest::mouseClick(box.edit, Qt::LeftButton, {}, QPoint(box.edit->width() - 4, box.edit->height() / 2));
    QApplication::processEvents();
    QTest::keyClicks(box.edit, ".uk");
    EXPECT_EQ(box.edit->text(), "newcomer@example.org.uk");
  }
}

TEST_F(ConsoleSubmitTest, BrowseAppendsCheckedWindowsPathsAndRefusesFilesOffTheDrives) {
  const auto window = Open();
  window->AddSampleFiles({QString::fromStdString((drive_ / "Tools/two.exe").string())});
  // The first row is unchecked on purpose: the list expected after browsing has both rows checked,
  // so adding files also checks the rows already there.
  Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1")
      ->item(0)
      ->setCheckState(Qt::Unchecked);
  bool multiple = false;
  QString startedIn;
  // The open dialog answered by choosing one file once it shows.
  QTimer answer;
  // The click on the browse button does not return while the dialog is open, so the dialog is
  // answered from a timer that fires inside the dialog's own event loop.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* files = qobject_cast<QFileDialog*>(top);
      if (files != nullptr && files->isVisible()) {
        multiple = files->fileMode() == QFileDialog::ExistingFiles;
        startedIn = files->directory().absolutePath();
        // Typed into the name box, as a user may: the folder view need not have loaded.
        files->findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString((drive_ / "Windows/one.dll").string()));
        // The cast to QDialog reaches accept(), which QFileDialog declares protected; the call is
        // virtual, so the file dialog's version still runs.
        static_cast<QDialog*>(files)->accept();  // the file dialog's own accept, as its button runs it
      }
    }
  });
  answer.start(50);
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Open")->click();
  answer.stop();
  EXPECT_TRUE(multiple);
  // On C:, where the files the list takes are, not in the program's working folder.
  EXPECT_EQ(fs::path(startedIn.toStdString()), fs::canonical(drive_));
  EXPECT_EQ(Items(*window), QStringList({"[x] C:\\Tools\\two.exe", "[x] C:\\Windows\\one.dll"}));

  Answers boxes(QMessageBox::Ok);
  // One call mixes a refused file with an accepted one: the refusal brings up one message and does
  // not stop the rest. The accepted file is already listed and gets a second row, so duplicates
  // are not filtered.
  window->AddSampleFiles({QString::fromStdString((dir_ / "elsewhere/x.exe").string()),
                          QString::fromStdString((drive_ / "Windows/one.dll").string())});
  EXPECT_EQ(Items(*window),
            QStringList({"[x] C:\\Tools\\two.exe", "[x] C:\\Windows\\one.dll", "[x] C:\\Windows\\one.dll"}));
  ASSERT_EQ(boxes.Seen().size(), 1);
  EXPECT_TRUE(boxes.Seen().constFirst().contains("is not on a Windows drive"))
      << boxes.Seen().constFirst().toStdString();
}

// A file in a folder named "a<LF>Z:" is listed escaped, not cut at the break, and its submission sends
// the file itself: the item keeps the real name.
TEST_F(ConsoleSubmitTest, ANameWithALineBreakIsListedEscapedAndStillSent) {
  FtpServer server;
  UseServer(server);
  // The line break is part of a folder name, so this is one file three folders below Windows, and
  // "Z:" is not a drive here.
  Put("Windows/a\nZ:/etc/shadow", "MZ odd");
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kSubmitSamplePage);
  Find<QLineEdit>(Sheet(*window, kSubmitSamplePage), "Edit_email_FTP1")->setText("me@example.org");
  window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/a\nZ:/etc/shadow").string())});
  // In an escaped row the break becomes a backslash and an "n", and each real backslash is doubled
  // so that the two cannot be confused: the row reads C:\\Windows\\a\nZ:\\etc\\shadow. Ordinary
  // names keep single backslashes.
  EXPECT_EQ(Items(*window), QStringList({"[x] C:\\\\Windows\\\\a\\nZ:\\\\etc\\\\shadow"}));
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();
  EXPECT_EQ(boxes.Seen(), QStringList({"Information|The submission process has completed!Thank you!"}));
  EXPECT_EQ(server.Files("dirtro").size(), 1u);
}

TEST_F(ConsoleSubmitTest, DeleteSelectedRemovesTheHighlightedItemOnly) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kSubmitSamplePage);
  window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/one.dll").string()),
                          QString::fromStdString((drive_ / "Tools/two.exe").string())});
  // Adding files highlights nothing for deletion, so the button stays disabled until a row is
  // clicked. Both rows are checked, yet just the clicked row 1 goes: the highlight decides, not
  // the check mark.
  EXPECT_FALSE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->isEnabled());
  ClickList(Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1"), 1);
  ASSERT_TRUE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->isEnabled());
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->click();
  EXPECT_EQ(Items(*window), QStringList({"[x] C:\\Windows\\one.dll"}));
  EXPECT_FALSE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->isEnabled());

  // A click in the Threat Net list allows it too; with nothing highlighted nothing goes.
  Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1")->clearSelection();
  Pages(*window)->setCurrentIndex(kThreatNetPage);
  QTest::mouseClick(Find<QListWidget>(Sheet(*window, kThreatNetPage), "CheckListBox2")->viewport(),
                    Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->isEnabled());
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->click();
  EXPECT_EQ(Items(*window), QStringList({"[x] C:\\Windows\\one.dll"}));
}

TEST_F(ConsoleSubmitTest, SubmissionShowsTheWaitBoxThenClearsTheList) {
  FtpServer server;
  UseServer(server);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kSubmitSamplePage);
  Find<QLineEdit>(Sheet(*window, kSubmitSamplePage), "Edit_email_FTP1")->setText("me@example.org");
  window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/one.dll").string()),
                          QString::fromStdString((drive_ / "Tools/two.exe").string())});
  struct Step {
    int maximum;
    int value;
    bool waitBoxShown;
  };
  std::vector<Step> steps;
  // Connected before the click because the whole transfer happens inside it. Each change of the
  // bar is stored with the maximum and the wait box's visibility at that moment, as neither can be
  // recovered afterwards.
  QObject::connect(
      Find<QProgressBar>(Sheet(*window, kSubmitSamplePage), "ProgressBar_FTP"), &QProgressBar::valueChanged,
      window.get(), [&](int value) {
        steps.push_back({Find<QProgressBar>(Sheet(*window, kSubmitSamplePage), "ProgressBar_FTP")->maximum(),
                         value,
                         Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isVisible()});
      });
  Answers boxes(QMessageBox::Ok, Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP"));
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();

  EXPECT_EQ(boxes.Seen(), QStringList({"Information|The submission process has completed!Thank you!"}));
  EXPECT_EQ(boxes.ShownBehind(), QList<bool>{true}) << "the message shows over the wait box";
  EXPECT_EQ(Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1")->count(), 0);
  EXPECT_EQ(Pages(*window)->currentIndex(), kScanSystemPage);
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isHidden());
  EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Open")->isEnabled());
  // Two checked files give one stored archive, named with digits, the contact address and the .7z
  // ending, joined by "@" signs.
  const std::vector<std::string> stored = server.Files("dirtro");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::regex_match(stored.front(), std::regex(R"(\d+@me@example\.org\.7z)"))) << stored.front();
  const auto size = static_cast<int>(fs::file_size(server.Root() / "dirtro" / stored.front()));
  // Must come before the checks below: back() on an empty vector is undefined, and all_of over no
  // steps would pass. The last step has to show the stored archive's size in bytes as both maximum
  // and value.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().maximum, size);
  EXPECT_EQ(steps.back().value, size);
  EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](const Step& s) { return s.waitBoxShown; }));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConsoleSubmitTest, FailuresKeepTheListAndLeaveNoArchive) {
  int gonePort = 0;
  {
    // This server lives just long enough to yield a port number; once the block ends nothing
    // listens there, which gives the unreachable case a port that was valid a moment ago.
    FtpServer gone;
    gonePort = gone.Port();
  }
  FtpServer readOnly(FtpServer::Mode::ReadOnly);
  FtpServer normal;
  const struct {
    const char* what;
    const FtpServer* server;  // nothing: no server listens
    bool checked;
    const char* message;
    const char* logged;  // what standard error says of it
    bool overWaitBox;    // the message shows over the wait box (it shows only once there is a file)
  } cases[] = {
      {"unreachable", nullptr, true, kConnectionError, "the sample upload failed: ", true},
      {"store refused", &readOnly, true, kConnectionError,
       "The server answered \"550 Not enough privileges.\"", true},
      {"nothing checked", &normal, false, "Information|Please specify a file to submit.", "", false},
  };
  for (const auto& c : cases) {
    if (c.server != nullptr) {
      UseServer(*c.server);
    } else {
      UseServer(normal);  // then pointed at the port where no server listens any more
      // The settings of the working server are kept and the digits after "Port=" are swapped for
      // the dead port, so the port is what makes this case fail.
      std::string ini = test::ReadFile(program_ / "vendor.ini");
      ini = std::regex_replace(ini, std::regex("Port=\\d+"), "Port=" + std::to_string(gonePort));
      PutIni("vendor.ini", ini);
    }
    const auto window = Open();
    Pages(*window)->setCurrentIndex(kSubmitSamplePage);
    window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/one.dll").string()),
                            QString::fromStdString((drive_ / "Tools/two.exe").string())});
    // Leaves a mixed list, first row checked and second not, so that the later comparison would
    // notice a failure that resets check marks as well as one that drops rows.
    Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1")
        ->item(1)
        ->setCheckState(Qt::Unchecked);
    if (!c.checked) {
      Find<QListWidget>(Sheet(*window, kSubmitSamplePage), "CheckListBox1")
          ->item(0)
          ->setCheckState(Qt::Unchecked);
    }
    const QStringList before = Items(*window);
    Answers boxes(QMessageBox::Ok, Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP"));
    // The capture encloses the click alone, and the submission is over when the click returns, so
    // the log holds what this one case wrote.
    testing::internal::CaptureStderr();
    Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.Seen(), QStringList({c.message})) << c.what;
    EXPECT_EQ(boxes.ShownBehind(), QList<bool>{c.overWaitBox}) << c.what;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(log.find("inet_ntop"), std::string::npos) << log;
    EXPECT_EQ(Items(*window), before) << c.what;
    EXPECT_EQ(Pages(*window)->currentIndex(), kSubmitSamplePage) << c.what;
    EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isHidden()) << c.what;
    EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Open")->isEnabled())
        << c.what;
    EXPECT_TRUE(TempFiles().empty()) << c.what;
  }
  EXPECT_TRUE(readOnly.Files("dirtro").empty());
  // The unreachable case started from this server's settings too, so an empty log also shows that
  // its changed port was really used.
  EXPECT_FALSE(Connected(normal)) << "nothing checked makes no connection";
}

// While the server is silent the page stays live: a second "Submit" starts nothing, and the program's
// end aborts the upload at once.
TEST_F(ConsoleSubmitTest, SecondSubmitIsRefusedAndTheEndAbortsTheUpload) {
  FtpServer server(FtpServer::Mode::Stall);
  UseServer(server);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kSubmitSamplePage);
  window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/one.dll").string())});
  // -1 means the stall has not been seen yet. Setting the count in the timer closes the branch, so
  // the program's end is requested once although the timer keeps firing.
  int connections = -1;
  bool stillSubmitting = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::vector<std::string> log = server.Log();
    if (connections < 0 && std::find(log.begin(), log.end(), "<stalled>") != log.end()) {
      EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isVisible());
      EXPECT_FALSE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->isEnabled());
      Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();
      connections = static_cast<int>(std::count(log.begin(), log.end(), "<connect>"));
      // Called from the timer while the first click is still waiting further up the stack. The
      // submission therefore still counts as running right after this call, and is over only when
      // that click returns.
      window->EndProgram();
      stillSubmitting = window->SubmittingSamples();
    }
  });
  poll.start(50);
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();
  EXPECT_EQ(connections, 1);
  EXPECT_TRUE(stillSubmitting) << "the end is seen by the waiting submission";
  EXPECT_FALSE(window->SubmittingSamples());
  // An upload cut off by the program's end is not reported as a connection error; no box appears,
  // and neither an archive nor a temporary file is left.
  EXPECT_TRUE(boxes.Seen().isEmpty());
  EXPECT_TRUE(server.Files("dirtro").empty());
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_TRUE(qt::Quitting());
}

// Packing runs on a worker: the page stays live while 7zz works, and the program's end kills 7zz instead
// of waiting for it. The 7zz here is a fake in the program directory that notes its id and hangs.
TEST_F(ConsoleSubmitTest, ThePageStaysLiveWhilePackingAndTheEndKillsThePacker) {
  FtpServer server;
  UseServer(server);
  const fs::path pidFile = dir_ / "7zz.pid";
  // The id is written to a ".part" file and then renamed, so once the final name exists its
  // content is complete. exec replaces the shell with sleep under the same id, so the noted id
  // belongs to the process that hangs.
  test::WriteFile(program_ / "7zz", "#!/bin/sh\necho $$ > '" + pidFile.string() + ".part'\nmv '" +
                                        pidFile.string() + ".part' '" + pidFile.string() +
                                        "'\nexec sleep 120\n");
  fs::permissions(program_ / "7zz", fs::perms::owner_all);
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kSubmitSamplePage);
  window->AddSampleFiles({QString::fromStdString((drive_ / "Windows/one.dll").string())});
  bool waitBoxWhilePacking = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The quitting check makes this run once. A later tick would overwrite the flag with the state
    // of a page whose wait box may already be gone.
    if (fs::exists(pidFile) && !qt::Quitting()) {
      waitBoxWhilePacking =
          Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isVisible() &&
          !Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->isEnabled();
      window->EndProgram();
    }
  });
  poll.start(20);
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_Up")->click();

  ASSERT_TRUE(fs::exists(pidFile)) << "the packer never ran";
  EXPECT_TRUE(waitBoxWhilePacking);
  // Signal 0 delivers nothing and just tests whether the process exists. A killed child that has
  // not been waited for still exists, so -1 here means the packer was both ended and reaped.
  EXPECT_EQ(::kill(std::stoi(test::ReadFile(pidFile)), 0), -1) << "7zz is still running";
  EXPECT_TRUE(boxes.Seen().isEmpty());
  // Packing comes before the connection, so ending the program during it leaves the server
  // untouched.
  EXPECT_FALSE(Connected(server));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pexa::console
