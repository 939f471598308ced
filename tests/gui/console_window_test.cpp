// The console window driven as a user drives it: real widgets on the offscreen platform, real state
// files in a program directory, and a stub PexaScanner that records how it was started.

#include "console/window/console_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>

#include "common/history_log.h"
#include "common/qt/folder_picker.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/single_instance.h"
#include "common/short_date.h"
#include "console/engine/autostart.h"
#include "console/window/console_tray.h"
#include "console/window/picture_button.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Adds nothing to the fixture and only gives these tests a suite name of their own. The labels,
// boxes and log list are filled from the state files when the window opens, so a test that needs
// stored state writes it before calling Open().
class ConsoleWindowTest : public ConsoleFixture {};

// Walks the tabs in index order, so a comparison checks their order as well as their wording. The
// page constants used throughout are indices into this same tab widget, so a reordered tab would
// silently redirect them.
QStringList TabCaptions(const ConsoleWindow& window) {
  QStringList captions;
  for (int i = 0; i < Pages(window)->count(); ++i) {
    captions << Pages(window)->tabText(i);
  }
  return captions;
}

TEST_F(ConsoleWindowTest, TheWindowHasItsFrameAndSevenPages) {
  // Has to be set before Open(), because the link label already carries the address on the new
  // window.
  siteUrl_ = "http://www.pexa.example/";
  const auto window = Open();
  EXPECT_EQ(window->windowTitle(), "Pexa VazaZaruzir 4.0");
  EXPECT_EQ(window->size(), QSize(758, 552));
  // Equal minimum and maximum sizes are what fix a Qt window's size, so comparing the two proves
  // it without trying to resize.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "no resizing";
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(Find<QLabel>(*window, "suiURLLabel1")->text(), "http://www.pexa.example/");
  EXPECT_EQ(Find<QLabel>(*window, "Image2")->size(), QSize(241, 55));
  EXPECT_EQ(TabCaptions(*window), QStringList({"Scan System", "Threat Net", "Submit Sample", "Update Manager",
                                               "Settings", "View Log", "Contact Us"}));
  // Each page, a widget of its own, keeps the name it is known by.
  QStringList names;
  // The numbers in the names do not follow the tab order: the second tab is TabSheet7 and the
  // third TabSheet5. Look pages up by the page constants, not by those numbers.
  for (int page = 0; page < Pages(*window)->count(); ++page) {
    names << Sheet(*window, page).objectName();
  }
  EXPECT_EQ(names, QStringList({"TabSheet1", "TabSheet7", "TabSheet5", "TabSheet2", "TabSheet6", "TabSheet3",
                                "TabSheet4"}));
  EXPECT_TRUE(Pages(*window)->tabIcon(kThreatNetPage).isNull()) << "Threat Net has no tab image";
  // The icon condition fails only for a page that has no icon and is not Threat Net; the line
  // above the loop covers the opposite case.
  for (int page = 0; page < 7; ++page) {
    EXPECT_EQ(SideBox(*window, page)->size(), QSize(276, 401)) << page;
    EXPECT_FALSE(Pages(*window)->tabIcon(page).isNull() && page != kThreatNetPage) << page;
  }
  EXPECT_EQ(Pages(*window)->currentIndex(), kScanSystemPage);
  QStringList buttons;
  for (const char* name : {"suiImageButton1", "suiImageButton2", "suiImageButton3"}) {
    buttons << Find<PictureButton>(Sheet(*window, kScanSystemPage), name)->text();
  }
  EXPECT_EQ(buttons, QStringList({"Quick Scan", "Full Scan", "Custom Scan"}));
  EXPECT_EQ(Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton1")->size(), QSize(361, 81));
  // What the start sequence leaves for the pages that later work fills.
  EXPECT_FALSE(Find<QPushButton>(Sheet(*window, kSubmitSamplePage), "Button_FTP_del")->isEnabled());
  // isHidden() is asked instead of isVisible(): a widget on a page that is not selected is
  // invisible anyway, while isHidden() tells that this box itself was hidden.
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kSubmitSamplePage), "GroupBox_FTP")->isHidden());
  EXPECT_TRUE(Find<QGroupBox>(Sheet(*window, kThreatNetPage), "GroupBox_tance_1")->isHidden());
}

TEST_F(ConsoleWindowTest, TheSevenTabsFitWithoutScrollArrowsWhicheverIsSelected) {
  const auto window = Open();
  // The arrow check needs a shown window. isVisible() is false for every child of a hidden one, so
  // scroll arrows could never be caught there.
  window->show();
  const QTabBar* bar = Pages(*window)->tabBar();
  for (int page = 0; page < Pages(*window)->count(); ++page) {
    Pages(*window)->setCurrentIndex(page);
    // Lets the tab bar handle the page change and lay itself out again before its geometry is
    // read.
    QApplication::processEvents();
    // QTabBar keeps its scroll arrows as QToolButton children and shows them when the tabs do not
    // fit.
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>()) {
      EXPECT_FALSE(arrow->isVisible()) << "scroll arrows with page " << page << " selected";
    }
    // A second check, independent of the arrows: each tab's rectangle must lie wholly inside the
    // bar, which also catches a tab cut off at the edge.
    for (int tab = 0; tab < bar->count(); ++tab) {
      EXPECT_TRUE(bar->rect().contains(bar->tabRect(tab)))
          << "tab " << tab << " with page " << page << " selected";
    }
  }
}

TEST_F(ConsoleWindowTest, TheStartModeFollowsTheCommandLineAndTheTray) {
  // The window starts hidden only when the argument asks for the tray and a tray exists. With the
  // argument but no tray, hiding would leave the user no way to reach the program.
  const struct {
    const char* title;
    bool inTray;
    bool trayAvailable;
    bool hidden;
  } cases[] = {
      {"no argument", false, true, false},
      {"an argument, a tray", true, true, true},
      {"an argument, no tray: shown instead of vanishing", true, false, false},
  };
  for (const auto& c : cases) {
    const auto window = Open(c.inTray, c.trayAvailable);
    EXPECT_EQ(window->isVisible(), !c.hidden) << c.title;
    EXPECT_EQ(window->Tray().IsVisible(), c.hidden) << c.title;
    // The start in the tray announces itself with a 2000 ms balloon; a shown window leaves the
    // value at 0. Hiding by close uses 1000 ms, so the number tells which of the two balloons came
    // last.
    EXPECT_EQ(window->Tray().LastBalloonTimeout(), c.hidden ? 2000 : 0) << c.title;
    EXPECT_EQ(window->Tray().Icon().toolTip(), "Pexa VazaZaruzir") << c.title;
  }
}

TEST_F(ConsoleWindowTest, CloseEndsTheProgramOutsideTrayModeAndHidesItInside) {
  const auto shown = Open();
  // QWidget::close() returns whether the close was accepted. Here it is, and the program ends; in
  // tray mode the window refuses the event, hides itself and close() returns false.
  EXPECT_TRUE(shown->close());
  EXPECT_TRUE(shown->HasEnded());

  const auto tray = Open(true);
  // Calling the signal emits it, which stands in for a click on the icon; the offscreen platform
  // has no tray to click in.
  tray->Tray().Icon().activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(tray->isVisible());
  // Moves off Scan System, the page a window opens on, so that the later check can tell a kept
  // page from a reset one.
  Pages(*tray)->setCurrentIndex(kViewLogPage);
  EXPECT_FALSE(tray->close());
  EXPECT_FALSE(tray->isVisible());
  EXPECT_FALSE(tray->HasEnded());
  EXPECT_TRUE(tray->Tray().IsVisible());
  // The start in the tray left 2000 here, so 1000 shows that closing raised a balloon of its own.
  EXPECT_EQ(tray->Tray().LastBalloonTimeout(), 1000);
  // The icon brings the window back on the page it had; only the menu's items choose a page.
  tray->Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(tray->isVisible());
  EXPECT_EQ(Pages(*tray)->currentIndex(), kViewLogPage);

  // A window hidden while minimised comes back minimised.
  tray->setWindowState(Qt::WindowMinimized);
  // Closing must hide the window without clearing its minimised state; the icon then restores both
  // visibility and that state.
  EXPECT_FALSE(tray->close());
  EXPECT_FALSE(tray->isVisible());
  tray->Tray().Icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(tray->isVisible());
  EXPECT_TRUE(tray->isMinimized());
}

TEST_F(ConsoleWindowTest, ExitAsksAndEndsOnlyOnOk) {
  const auto window = Open(true);
  {
    // The inner scope ends the Cancel answers before the OK answers are set up, so that one
    // handler at a time replies to the question.
    const Answers cancel(QMessageBox::Cancel);
    TrayItem(*window, "N3")->trigger();
    ASSERT_EQ(cancel.Seen(), QStringList({"Pexa VazaZaruzir|Are you sure you wish to exit?"}));
    EXPECT_FALSE(window->HasEnded());
    EXPECT_TRUE(window->Tray().IsVisible());
    // Checked before the accepted exit, so that the true value at the end of the test can only
    // come from that exit.
    EXPECT_FALSE(qt::Quitting());
  }
  const Answers ok(QMessageBox::Ok);
  TrayItem(*window, "N3")->trigger();
  EXPECT_EQ(ok.Seen().size(), 1);
  EXPECT_TRUE(window->HasEnded());
  EXPECT_FALSE(window->Tray().IsVisible());
  // Any transfer still waiting in a nested loop is aborted.
  EXPECT_TRUE(qt::Quitting());
}

TEST_F(ConsoleWindowTest, SigtermEndsTheProgramWithoutAQuestionEvenInTheTray) {
  const auto window = Open(true);
  // Cancel is the answer that would keep the program running. Were a question asked after all, the
  // window would not end and the box would show up in Seen().
  const Answers boxes(QMessageBox::Cancel);
  ASSERT_EQ(::raise(SIGTERM), 0);
  // raise() returns once the signal handler has run, but the window ends later from the event
  // loop, so the test has to wait for it.
  ASSERT_TRUE(WaitUntil([&] { return window->HasEnded(); }));
  EXPECT_TRUE(boxes.Seen().isEmpty());
  EXPECT_FALSE(window->Tray().IsVisible());
}

TEST_F(ConsoleWindowTest, TheTrayMenuHasEveryItemInOrder) {
  const auto window = Open(true);
  QStringList items;
  // Separators are written as "-", so the one comparison checks the grouping of the items together
  // with their order and texts.
  for (const QAction* action : window->Tray().Menu().actions()) {
    items << (action->isSeparator() ? "-" : action->text());
  }
  EXPECT_EQ(items, QStringList({"Open Pexa VazaZaruzir", "-", "Quick Scan", "Full Scan", "Cunstom Scan", "-",
                                "Submit Sample", "Update Manager", "-", "Visit pexa.example", "-", "Exit",
                                "-", "Open Pexa VazaZaruzir"}));

  // Two different items lead to Scan System, N7 and N1; the other two each open a page of their
  // own.
  const struct {
    QAction* item;
    int page;
  } shows[] = {{TrayItem(*window, "N7"), kScanSystemPage},
               {TrayItem(*window, "SubmitSample1"), kSubmitSamplePage},
               {TrayItem(*window, "CheckforUpdates1"), kUpdateManagerPage},
               {TrayItem(*window, "N1"), kScanSystemPage}};
  // The tray item starts a run by clicking the page's own button, so counting its clicks counts
  // the runs asked for. Four items are triggered below and one of them may click.
  QSignalSpy updateRuns(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check"),
                        &QPushButton::clicked);
  const Answers boxes(QMessageBox::Ok);  // the run's connection message: no server listens
  for (const auto& show : shows) {
    window->hide();
    // Settings is a page none of the items opens, and the window is hidden again each time, so no
    // item can pass on what the previous one left behind.
    Pages(*window)->setCurrentIndex(kSettingsPage);
    show.item->trigger();
    EXPECT_TRUE(window->isVisible()) << show.item->text().toStdString();
    // For Update Manager this is read after the run has failed. It holds because the connection
    // message leaves the page alone; a message shown through ShowInformation would have gone to
    // Scan System.
    EXPECT_EQ(Pages(*window)->currentIndex(), show.page) << show.item->text().toStdString();
  }
  EXPECT_EQ(updateRuns.count(), 1) << "\"Update Manager\" starts an update run";
}

TEST_F(ConsoleWindowTest, SettingsWithoutFilesAreAllCheckedAndLabelsSayNoRun) {
  const auto window = Open();
  for (const QCheckBox* box : Sheet(*window, kSettingsPage).findChildren<QCheckBox*>()) {
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
  }
  // These three are checked like the rest but cannot be changed by the user. Value5 and Value6 do
  // not appear among the keys that Save writes either, as the Save test shows.
  for (const QCheckBox* box : {Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue5"),
                               Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue6"),
                               Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBox1")}) {
    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
  }
  for (const QLabel* label : {Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_data"),
                              Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_data_time"),
                              Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_data_1"),
                              Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_data_time_1"),
                              Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_soft"),
                              Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_soft_time")}) {
    EXPECT_EQ(label->text(), "No Update Run") << label->objectName().toStdString();
  }
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_date")->text(), "No Scan Run");
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "No Scan Run");
  // Compares the text, not the index: the entry "7" sits at index 5, because the list begins at 2
  // days.
  EXPECT_EQ(Find<QComboBox>(Sheet(*window, kSettingsPage), "ComboBox1")->currentText(), "7")
      << "a fresh installation reminds after a week";
  EXPECT_EQ(Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue8")->text(),
            "Check for Updates before scanning ");
}

TEST_F(ConsoleWindowTest, SettingsShowTheFilesAsStored) {
  // The combo index is the interval minus 2: date4=2 gives 0 and date4=10 gives 8. A value outside
  // the list, such as 11, or an empty one falls back to 7 days, index 5. A stored version of 0
  // reads as "No Update Run", whereas a scan mode of 0 is shown as it stands.
  const struct {
    const char* up;
    const char* scan;
    const char* databaseLabel;
    const char* modeLabel;
    int comboIndex;
  } cases[] = {
      {"[Ver]\r\nup1=0\r\ndate4=10\r\n", "[Scan]\r\nmode=0\r\n", "No Update Run", "0", 8},
      {"[Ver]\r\nup1=1.0.5\r\ndate4=11\r\n", "[Scan]\r\nmode=Full Scan\r\n", "1.0.5", "Full Scan", 5},
      {"[Ver]\r\ndate4=\r\n", "", "No Update Run", "No Scan Run", 5},
      {"[Ver]\r\ndate4=2\r\n", "", "No Update Run", "No Scan Run", 0},
  };
  for (const auto& c : cases) {
    // Both files are written for every case before the window opens, so the "Full Scan" of the
    // second case cannot leak into the third.
    PutIni(kUpFile, c.up);
    PutIni(kScanFile, c.scan);
    const auto window = Open();
    EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_data_1")->text(), c.databaseLabel) << c.up;
    EXPECT_EQ(Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_data")->text(), c.databaseLabel)
        << c.up;
    EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), c.modeLabel)
        << c.scan;
    EXPECT_EQ(Find<QComboBox>(Sheet(*window, kSettingsPage), "ComboBox1")->currentIndex(), c.comboIndex)
        << c.up;
  }
}

TEST_F(ConsoleWindowTest, SaveWritesEveryBoxAndAnUnusableIntervalAsSeven) {
  PutIni(kUpFile, "[Ver]\r\ndate4=11\r\n");
  // The three zeros must come up as unchecked boxes and be saved as zeros again. The values
  // missing here count as checked and are saved as 1.
  PutIni(kSettingFile, "[set]\r\nValue1=0\r\nValue3=0\r\nValue7=0\r\n");
  const auto window = Open();
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
  // Keys already in the file keep their place, and the missing ones are appended in the order Save
  // writes them: 2, 8, 9, 4. The comparison is exact, so a change in that order fails here.
  EXPECT_EQ(ReadIni(kSettingFile),
            "[set]\r\nValue1=0\r\nValue3=0\r\nValue7=0\r\nValue2=1\r\nValue8=1\r\n"
            "Value9=1\r\nValue4=1\r\n");
  // 11 is not in the list, so the combo showed 7 on opening, and Save stores what is shown.
  EXPECT_EQ(ReadIni(kUpFile), "[Ver]\r\ndate4=7\r\n");
  // Value7 is the autostart box. It is still 0 at this point, so Save creates no entry; after
  // "Reset" has checked it, the next Save does.
  EXPECT_FALSE(AutostartEntryExists());

  // "Reset" checks five boxes and leaves the two size and type boxes as they are; "Save" stores them.
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton2")->click();
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
  // Against the first Save only Value1 and Value7 have gone from 0 to 1. Value3 is one of the
  // boxes "Reset" does not touch and keeps its 0.
  EXPECT_EQ(ReadIni(kSettingFile),
            "[set]\r\nValue1=1\r\nValue3=0\r\nValue7=1\r\nValue2=1\r\nValue8=1\r\n"
            "Value9=1\r\nValue4=1\r\n");
  // Path in quotes, argument outside them: quotes around the whole line would make "/EN" part of
  // the program name. Only this line is searched for, so the rest of the entry may change freely.
  const std::string exec = "\r\nExec=\"" + (program_ / "PexaVazaZaruzir").string() + "\" /EN\r\n";
  EXPECT_NE(test::ReadFile(AutostartEntryPath()).find(exec), std::string::npos);
}

TEST_F(ConsoleWindowTest, SaveKeepsAnAutostartEntryOfAnotherPath) {
  const std::string other = "[Desktop Entry]\nExec=/somewhere/else/PexaVazaZaruzir /EN\n";
  test::WriteFile(AutostartEntryPath(), other);
  const auto window = Open();
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
  // With the box checked, an entry that already exists is left as it is, byte for byte, even
  // though it starts a program in another folder.
  EXPECT_EQ(test::ReadFile(AutostartEntryPath()), other);
  // The removal does not look at the path: the entry of the other installation goes as well once
  // the box is unchecked.
  Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue7")->setChecked(false);
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
  EXPECT_FALSE(AutostartEntryExists()) << "unchecked, the entry goes";
}

TEST_F(ConsoleWindowTest, AFailedWriteIsReportedAndEndsTheSaveOrTheRequest) {
  // A folder where a state file should be: no one, root included, can write the file there.
  fs::create_directories(program_ / kSettingFile);
  // The same obstacle for the scan record. It is in place before Open(), so the window also has to
  // start with a folder where it expects Scan.ini, and it then shows "No Scan Run".
  fs::create_directories(program_ / kScanFile);
  const auto window = Open();
  Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue9")
      ->setChecked(false);  // no reminder before the scan
  {
    const Answers boxes(QMessageBox::Ok);
    Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
    ASSERT_EQ(boxes.Seen().size(), 1);
    // The message has to give the full path, so that the user can find what blocks the file.
    EXPECT_TRUE(boxes.Seen().at(0).contains(QString::fromStdString((program_ / kSettingFile).string())));
    // Save writes the settings first, then the interval and the autostart entry. The first failure
    // ends it, which is why neither of the later two exists.
    EXPECT_FALSE(fs::exists(program_ / kUpFile)) << "the rest of the Save is skipped";
    EXPECT_FALSE(AutostartEntryExists());
  }
  const Answers boxes(QMessageBox::Ok);
  // The scan goes ahead although the settings could not be saved, since the reminder follows the
  // box on screen and not the file.
  Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton1")->click();
  ASSERT_EQ(boxes.Seen().size(), 1);
  EXPECT_TRUE(boxes.Seen().at(0).contains(QString::fromStdString((program_ / kScanFile).string())));
  EXPECT_EQ(ScannerStarts(1), QStringList({"a"})) << "the scanner was started before the record";
  // The label follows the record: the scanner did start, but as Scan.ini could not be written, the
  // mode shown stays the old one.
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "No Scan Run");
}

TEST_F(ConsoleWindowTest, AnAutostartEntryThatCannotBeWrittenIsReportedByNameAndPath) {
  // autostart_ is the folder the entry belongs in. A plain file of that name keeps the folder from
  // being made and the entry from being written.
  test::WriteFile(autostart_, "a file where the folder should be");
  const auto window = Open();
  const Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kSettingsPage), "suiButton1")->click();
  ASSERT_EQ(boxes.Seen().size(), 1);
  EXPECT_TRUE(boxes.Seen().at(0).contains("\"Pexa VazaZaruzir\""));
  EXPECT_TRUE(boxes.Seen().at(0).contains(QString::fromStdString(AutostartEntryPath().string())));
  // The settings file is written before the autostart entry is tried, and a failure there does not
  // take it back.
  EXPECT_TRUE(fs::exists(program_ / kSettingFile)) << "the INI values stay written";
}

// Gives a date relative to today in the short form the state files use, month first, as in
// 12/13/26. Negative counts lie in the past; the reminder cases depend on today and so cannot hold
// fixed dates.
std::string DaysFromToday(int days) {
  return common::ShortDate(std::chrono::system_clock::now() + std::chrono::days{days});
}

// Does the same as DaysFromToday in ISO form, for example 2026-12-13, since the reminder has to
// read both. The local time is cut down to whole days first, because a year_month_day can only be
// made from those; local rather than UTC, so that "today" is the user's day.
std::string IsoDateFromToday(int days) {
  const auto date = std::chrono::year_month_day{
      std::chrono::floor<std::chrono::days>(common::LocalTime(std::chrono::system_clock::now())) +
      std::chrono::days{days}};
  // A four-digit year takes 10 characters and the terminating zero, which leaves room to spare.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

TEST_F(ConsoleWindowTest, TheReminderAsksBeforeAPageScan) {
  const QString overdue =
      "Definitions Update Reminder|You have not checked for definition updates in some days.\n"
      "Would you like Pexa VazaZaruzir update now?";
  const QString never = "Definitions Update Reminder|Would you like Pexa VazaZaruzir update now?";
  // The question comes as soon as the age reaches the interval: two days old with date4=2 asks,
  // and so does a week old with no date4, where 7 applies. A date three days ahead or one that
  // cannot be read asks too. Without date1 the text leaves out the sentence about past days. An
  // empty question means that no box may appear.
  const struct {
    const char* title;
    std::string up;
    QString question;
  } cases[] = {
      {"updated today", "[Ver]\r\ndate1=" + DaysFromToday(0) + "\r\ndate4=2\r\n", ""},
      {"two days ago", "[Ver]\r\ndate1=" + DaysFromToday(-2) + "\r\ndate4=2\r\n", overdue},
      {"three days ahead", "[Ver]\r\ndate1=" + DaysFromToday(3) + "\r\ndate4=2\r\n", overdue},
      {"unparsable", "[Ver]\r\ndate1=13 Dec 2026\r\ndate4=2\r\n", overdue},
      {"ISO date of today, no interval", "[Ver]\r\ndate1=" + IsoDateFromToday(0) + "\r\n", ""},
      {"ISO date a week old, no interval", "[Ver]\r\ndate1=" + IsoDateFromToday(-7) + "\r\n", overdue},
      {"never updated", "[Ver]\r\ndate4=2\r\n", never},
  };
  for (const auto& c : cases) {
    PutIni(kUpFile, c.up);
    // The stub scanner adds to this file at each start, so a start from the previous case would be
    // counted in this one.
    fs::remove(program_ / "scanner-starts.txt");
    const auto window = Open();
    QSignalSpy updateRuns(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check"),
                          &QPushButton::clicked);
    {
      const Answers no(QMessageBox::No);
      Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton2")->click();
      EXPECT_EQ(no.Seen(), c.question.isEmpty() ? QStringList() : QStringList({c.question})) << c.title;
      // The stub's letters tell the kinds of scan apart: "a" is Quick, "b" Custom and "c" Full.
      EXPECT_EQ(ScannerStarts(1), QStringList({"c"})) << c.title << ": a No scans as if nobody asked";
    }
    if (c.question.isEmpty()) {
      continue;
    }
    // Empties the record behind the open window's back. If a Yes refreshed the labels, the mode
    // would turn to "No Scan Run" instead of staying "Full Scan" from the scan above.
    PutIni(kScanFile, "");
    const Answers yes(QMessageBox::Yes);
    // Quick this time, after Full above: a scan started by mistake would add an "a" to the list
    // and could not be taken for the earlier "c".
    Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton1")->click();
    EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage) << c.title;
    EXPECT_EQ(updateRuns.count(), 1) << c.title;
    EXPECT_EQ(ScannerStartsSoFar(), QStringList({"c"})) << c.title << ": a Yes starts no scan";
    EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "Full Scan")
        << c.title << ": labels unchanged";
  }
}

TEST_F(ConsoleWindowTest, TheReminderFollowsTheBoxOnScreenAndNeverAsksFromTheTray) {
  // Thirty days against an interval of two, so the reminder is due throughout and only the two
  // exemptions under test can keep it quiet.
  PutIni(kUpFile, "[Ver]\r\ndate1=" + DaysFromToday(-30) + "\r\ndate4=2\r\n");
  const auto window = Open(true);
  // Yes is the answer that starts an update in place of the scan, so a question asked by mistake
  // would also cost a scanner start.
  const Answers boxes(QMessageBox::Yes);
  TrayItem(*window, "QuickScan2")->trigger();
  EXPECT_EQ(ScannerStarts(1), QStringList({"a"}));
  Find<QCheckBox>(Sheet(*window, kSettingsPage), "CheckBoxValue9")
      ->setChecked(false);  // saved as checked, unchecked on screen
  Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton2")->click();
  // The list is cumulative: the "a" from the tray, then the "c" from the page.
  EXPECT_EQ(ScannerStarts(2), QStringList({"a", "c"}));
  EXPECT_TRUE(boxes.Seen().isEmpty());
}

TEST_F(ConsoleWindowTest, QuickFromThePageWritesTheTargetsStartsTheScannerAndRecordsIt) {
  // Turns the reminder off. With no update on record it would otherwise ask before this scan.
  PutIni(kSettingFile, "[set]\r\nValue9=0\r\n");
  const auto window = Open();
  Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton1")->click();
  EXPECT_EQ(ScannerStarts(1), QStringList({"a"}));
  // The scanner takes its targets from this file, one path to a line with CRLF. Quick stands for
  // the Windows folder, Full for the whole of C:.
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\r\n");
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "Quick Scan");
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_date")->text(),
            QString::fromStdString(common::ShortDate()));
}

TEST_F(ConsoleWindowTest, ScansFromTheTrayLeaveTheWindowHidden) {
  const auto window = Open(true);
  TrayItem(*window, "FullScan1")->trigger();
  EXPECT_EQ(ScannerStarts(1), QStringList({"c"}));
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\n");
  EXPECT_FALSE(window->isVisible());
  // The labels are brought up to date even while the window is hidden, so they are right when it
  // is next opened.
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "Full Scan");
}

// Scan.ini records a scan that was started: a picker closed without "Scan Now", or with no folder
// checked (which says so), records nothing.
TEST_F(ConsoleWindowTest, CustomIsRecordedOnlyWhenThePickerStartedTheScanner) {
  PutIni(kSettingFile, "[set]\r\nValue9=0\r\n");
  PutIni(kScanFile, "[Scan]\r\ndate=12/1/26\r\nmode=Quick Scan\r\n");
  test::WriteFile(program_ / "path1.ls", "C:\\Windows\r\n");  // the picker offers what it remembers
  const auto window = Open();
  // Read after Open(), so the comparisons below start from the file as the open window left it.
  const std::string recorded = ReadIni(kScanFile);
  {
    // The close is queued with a zero timer so that it happens inside the picker's own event loop;
    // that lets click() return once the picker is gone.
    const test::ModalHandler close([](QWidget* modal) { QTimer::singleShot(0, modal, &QWidget::close); });
    Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton3")->click();
  }
  EXPECT_TRUE(ScannerStartsSoFar().isEmpty());
  EXPECT_EQ(ReadIni(kScanFile), recorded);
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "Quick Scan");

  {
    QStringList said;
    // Two windows come up one after the other, the picker and then the message box, and this
    // handler is called for both. The casts decide which one it has been given.
    const test::ModalHandler nothingChecked([&said](QWidget* modal) {
      if (auto* picker = qobject_cast<qt::FolderPicker*>(modal)) {
        QTimer::singleShot(0, picker, [picker] {
          // Item 0 is the folder from path1.ls, the only one remembered.
          picker->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
          picker->ScanNowButton->click();
        });
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        said << box->text();
        QTimer::singleShot(0, box, &QMessageBox::accept);
      }
    });
    // QuickScan1 is the item that opens the picker; the Quick scan belongs to QuickScan2.
    // trigger() returns only after both windows have closed, so the message can be checked at
    // once.
    TrayItem(*window, "QuickScan1")->trigger();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("No folder is checked, so no scan was started.")) << said[0].toStdString();
  }
  EXPECT_TRUE(ScannerStartsSoFar().isEmpty());
  EXPECT_EQ(ReadIni(kScanFile), recorded);

  const test::ModalHandler scanNow([](QWidget* modal) {
    if (auto* picker = qobject_cast<qt::FolderPicker*>(modal)) {
      EXPECT_EQ(picker->size(), QSize(353, 284));
      QTimer::singleShot(0, picker, [picker] {
        // Checked explicitly, because the round before left the folder unchecked and the picker
        // may remember that.
        picker->CheckListBox1->item(0)->setCheckState(Qt::Checked);
        picker->ScanNowButton->click();
      });
    }
  });
  TrayItem(*window, "QuickScan1")->trigger();
  EXPECT_EQ(ScannerStarts(1), QStringList({"b"}));
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\r\n");
  EXPECT_EQ(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Scan_mode")->text(), "Custom Scan");
}

// While a scanner is open, a scan button brings it to the front and starts nothing: its target list and
// the record of the last scan stay as they were.
TEST_F(ConsoleWindowTest, AScanWhileAScannerIsOpenOnlyRaisesIt) {
  PutIni(kSettingFile, "[set]\r\nValue9=0\r\n");
  test::WriteFile(program_ / "path.ls", "C:\\Tools\r\n");
  const auto window = Open();
  const std::string recorded = ReadIni(kScanFile);
  // The open scanner's guard, answering on a thread of its own as the scanner's event loop would.
  std::atomic<int> restores = 0;
  std::atomic<bool> listening = false;
  std::atomic<bool> done = false;
  // The guard is created inside the thread so that it belongs to it and its events are handled
  // there. The test's own thread is busy in the window's start code and could not answer its own
  // request.
  std::unique_ptr<QThread> scanner(QThread::create([&] {
    qt::SingleInstance guard(qt::kScannerSection);
    QObject::connect(&guard, &qt::SingleInstance::RestoreRequested, [&restores] { ++restores; });
    // CheckPreviousInstance() returns true when another instance already holds the section. The
    // result is inverted, so listening becomes true only if this guard is the one in charge.
    listening = !guard.CheckPreviousInstance();
    // processEvents() works for at most 50 ms at a time, so the loop notices done soon after it is
    // set.
    while (!done) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }));
  scanner->start();
  // Without this wait the first start could come before the guard is in place, find no open
  // scanner and start a real one.
  ASSERT_TRUE(WaitUntil([&] { return listening.load(); }));

  const struct {
    const char* what;
    std::function<void()> start;
  } starts[] = {
      {"Quick from the page",
       [&] { Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton1")->click(); }},
      {"Full from the tray", [&] { TrayItem(*window, "FullScan1")->trigger(); }},
      {"Custom from the page (no picker opens)",
       [&] { Find<PictureButton>(Sheet(*window, kScanSystemPage), "suiImageButton3")->click(); }},
  };
  // A picker that opens all the same is closed, so that the test reports it rather than waits.
  int pickers = 0;
  const test::ModalHandler close([&pickers](QWidget* modal) {
    ++pickers;
    QTimer::singleShot(0, modal, &QWidget::close);
  });
  int expected = 0;
  // The three starts cover every kind of scan and both places they come from. Each must add
  // exactly one restore request, so the count is checked after each start rather than once at the
  // end.
  for (const auto& start : starts) {
    start.start();
    ++expected;
    EXPECT_TRUE(WaitUntil([&] { return restores.load() == expected; })) << start.what;
  }
  done = true;
  // The thread must have ended before the test leaves: it uses local variables by reference, and
  // destroying a QThread that is still running aborts the program.
  scanner->wait();
  EXPECT_EQ(pickers, 0);
  EXPECT_TRUE(ScannerStartsSoFar().isEmpty());
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Tools\r\n");
  EXPECT_EQ(ReadIni(kScanFile), recorded);
}

TEST_F(ConsoleWindowTest, TheSiteLinksAndCheckForUpdatesGoWhereTheySay) {
  siteUrl_ = "http://www.pexa.example/";
  const auto window = Open(true);
  // Takes the addresses the window opens and keeps them in order, so that no browser is started.
  const UrlCatcher urls;
  QTest::mouseClick(Find<QLabel>(*window, "suiURLLabel1"), Qt::LeftButton);
  TrayItem(*window, "N9")->trigger();
  EXPECT_EQ(urls.opened, QStringList({"http://www.pexa.example/", "http://www.pexa.example/"}));

  QSignalSpy updateRuns(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check"),
                        &QPushButton::clicked);
  const Answers boxes(QMessageBox::Ok);  // the run's connection message: no server listens
  QTest::mouseClick(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check"), Qt::LeftButton);
  EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage);
  // The link is a label on another page, yet it goes through the same button as the tray item, so
  // the button's clicks count its runs too.
  EXPECT_EQ(updateRuns.count(), 1);
}

TEST_F(ConsoleWindowTest, InformationReturnsToScanSystemAndAWarningStays) {
  const auto window = Open();
  // Starts from a page other than Scan System, since otherwise a warning that changed the page and
  // one that did not would look the same.
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  {
    const Answers ok(QMessageBox::Ok);
    window->ShowWarning("Connection error.", "Try again");
    EXPECT_EQ(ok.Seen(), QStringList({"Connection error.|Try again"}));
    EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage);
  }
  const Answers ok(QMessageBox::Ok);
  // An information message ends a piece of work and takes the user back to the first page; a
  // warning leaves him where he can try again.
  window->ShowInformation("Information", "Update Successful!");
  EXPECT_EQ(ok.Seen(), QStringList({"Information|Update Successful!"}));
  EXPECT_EQ(Pages(*window)->currentIndex(), kScanSystemPage);
}

// A box with a short text still leaves its title the room it needs beside the title bar's icon and three
// buttons (each as wide as two lines of text are high), so the window manager does not cut it.
TEST_F(ConsoleWindowTest, AShortMessageLeavesItsTitleRoom) {
  const auto window = Open();
  for (const auto& [caption, text] :
       {std::pair{"Information", "Update Successful!"}, std::pair{"No Updates Available!", "OK"},
        std::pair{"Connection error.", "!"}}) {
    int width = 0;
    int needed = 0;
    const test::ModalHandler measure([&](QWidget* modal) {
      width = modal->width();
      // The title's width plus four squares, one for the icon and three for the buttons, each two
      // text lines wide. With a font 16 pixels high that is the title plus 4 * 2 * 16 = 128
      // pixels.
      needed = modal->fontMetrics().horizontalAdvance(modal->windowTitle()) +
               4 * 2 * modal->fontMetrics().height();
      QTimer::singleShot(0, modal, [modal] { qobject_cast<QMessageBox*>(modal)->accept(); });
    });
    // The captions are plain C strings, so == alone would compare addresses; the string_view makes
    // it compare the text. Both kinds of box are measured, as each has its own way in.
    if (std::string_view(caption) == "Connection error.") {
      window->ShowWarning(caption, text);
    } else {
      window->ShowInformation(caption, text);
    }
    EXPECT_GE(width, needed) << caption;
  }
}

// The texts of a row as the list shows it, sorted or not.
QStringList Row(const QTableView& view, int row) {
  QStringList cells;
  for (int column = 0; column < view.model()->columnCount(); ++column) {
    cells << view.model()->index(row, column).data().toString();
  }
  return cells;
}

TEST_F(ConsoleWindowTest, TheLogViewShowsCopiesAndClearsHisLog) {
  const auto window = Open();
  auto* list = Find<QTableView>(Sheet(*window, kViewLogPage), "ListView1");
  EXPECT_TRUE(fs::exists(program_ / common::kHistoryFile)) << "created empty at start";
  EXPECT_EQ(fs::file_size(program_ / common::kHistoryFile), 0U);
  EXPECT_EQ(list->model()->rowCount(), 0);
  QStringList headers;
  for (int column = 0; column < list->model()->columnCount(); ++column) {
    headers << list->model()->headerData(column, Qt::Horizontal).toString();
  }
  EXPECT_EQ(headers, QStringList({"Threat Name", "Path", "Date"}));

  // The path in the second line contains a comma. The line is split at every comma and the first
  // three pieces fill the columns, so the end of the path lands under Date, with its leading
  // space, and the real date is not shown.
  test::WriteFile(program_ / common::kHistoryFile,
                  "Trojan.A,C:\\a.exe,12/13/26\r\nAdware.B,C:\\b, c.exe,12/13/26\r\n");
  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button2")->click();
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(Row(*list, 0), QStringList({"Trojan.A", "C:\\a.exe", "12/13/26"}));
  EXPECT_EQ(Row(*list, 1), QStringList({"Adware.B", "C:\\b", " c.exe"})) << "a comma in a path";

  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button3")->click();
  // The copy comes from the log and not from the list: the second line still has the date its row
  // lost. CRLF becomes a plain line feed.
  EXPECT_EQ(QApplication::clipboard()->text(),
            "Trojan.A,C:\\a.exe,12/13/26\nAdware.B,C:\\b, c.exe,12/13/26\n");

  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button4")->click();
  // Clearing empties the file but keeps it, so the log still exists for the next entry or reload.
  EXPECT_EQ(fs::file_size(program_ / common::kHistoryFile), 0U);
  EXPECT_EQ(list->model()->rowCount(), 0);

  // A log deleted since: "Copy To Clipboard" reports it and leaves the clipboard alone.
  fs::remove(program_ / common::kHistoryFile);
  const test::MessageBoxes boxes;
  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button3")->click();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().at(0).contains("his.log"));
  EXPECT_EQ(QApplication::clipboard()->text(),
            "Trojan.A,C:\\a.exe,12/13/26\nAdware.B,C:\\b, c.exe,12/13/26\n");
}

TEST_F(ConsoleWindowTest, AShortLineStopsTheListingWithAnError) {
  test::WriteFile(program_ / common::kHistoryFile,
                  "Trojan.A,C:\\a.exe,12/13/26\r\nbroken line\r\nTrojan.C,C:\\c.exe,1/1/26\r\n");
  // Set up before Open(), because the log is read while the window opens and the error box appears
  // then.
  const test::MessageBoxes boxes;
  const auto window = Open();
  auto* list = Find<QTableView>(Sheet(*window, kViewLogPage), "ListView1");
  // The broken line itself is still listed, with its missing cells empty, and reading stops after
  // it: two rows, without Trojan.C although that line is well formed.
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(Row(*list, 1), QStringList({"broken line", "", ""}));
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().at(0).startsWith("Line 2 of his.log"));
}

}  // namespace
}  // namespace pexa::console
