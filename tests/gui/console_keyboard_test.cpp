// The console driven by keyboard alone: Tab goes round every page and leaves every list, and the links
// are followed with Enter.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include "common/database/database_set.h"
#include "common/history_log.h"
#include "scanner/window/scan_window.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

// Positions of the tabs in the page control, as Sheet() and setCurrentIndex() take them: a page
// moved there needs its number changed here.
enum Page {
  kScanSystemPage = 0,
  kUpdateManagerPage = 3,
  kViewLogPage = 5,
};

class ConsoleKeyboardTest : public ConsoleFixture {};

// Joins the descriptions of the widgets for a failure message, in the order they were reached.
std::string Names(const QList<QWidget*>& widgets) {
  std::string names;
  for (const QWidget* widget : widgets) {
    names += test::Describe(widget) + "; ";
  }
  return names;
}

TEST_F(ConsoleKeyboardTest, TabGoesRoundEveryPageAndLeavesItsLists) {
  // The log is written before the click on Button2, which fills the list from it. The rows matter:
  // a QTableView uses Tab to go from cell to cell by default, and only a list with cells can show
  // that it lets the key out.
  test::WriteFile(program_ / common::kHistoryFile,
                  "Trojan.A,C:\\a.exe,12/13/26\r\nAdware.B,C:\\b.exe,12/13/26\r\n");
  const auto window = Open();
  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button2")->click();
  ASSERT_EQ(Find<QTableView>(Sheet(*window, kViewLogPage), "ListView1")->model()->rowCount(), 2);
  for (int page = 0; page < Pages(*window)->count(); ++page) {
    SCOPED_TRACE(Pages(*window)->tabText(page).toStdString());
    Pages(*window)->setCurrentIndex(page);
    // Measured anew on each page, after the page is turned, since the controls that take part
    // change with it.
    const test::TabRound round = test::PressTabAround(*window);
    EXPECT_TRUE(round.closed) << "caught in: " << Names(round.reached);
    // A round can close and still pass a control by, so each tab stop is looked up as well.
    for (QWidget* stop : test::TabStops(*window)) {
      EXPECT_TRUE(round.reached.contains(stop)) << test::Describe(stop) << " is never reached";
    }
  }
}

// The window opens with the keyboard on its pages, though the site's link comes first: Ctrl+Tab turns
// them at once.
TEST_F(ConsoleKeyboardTest, TheKeyboardStartsOnThePagesAndCtrlTabTurnsThem) {
  // Set before Open(), which hands the address to the window as it is made.
  siteUrl_ = "http://www.pexa.example/";
  const auto window = Open();
  // QApplication::focusWidget() is null until a window of the program is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  // isAncestorOf() is false for the widget itself, so the focus has to be on something inside the
  // page control.
  EXPECT_TRUE(Pages(*window)->isAncestorOf(focused)) << test::Describe(focused);
  // The key goes to the focused widget, not to the page control, so it has to find its way up from
  // there as a user's would. The first page is 0, hence 1 after one turn.
  QTest::keyClick(focused, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(Pages(*window)->currentIndex(), 1);
}

TEST_F(ConsoleKeyboardTest, TheLinksTakeTheFocusAndOpenWithEnter) {
  siteUrl_ = "http://www.pexa.example/";
  const auto window = Open();
  const UrlCatcher urls;
  auto* site = Find<QLabel>(*window, "suiURLLabel1");
  ASSERT_TRUE(test::TabTo(*window, site));
  QTest::keyClick(site, Qt::Key_Return);
  EXPECT_EQ(urls.opened, QStringList({"http://www.pexa.example/"}));

  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  auto* details = Find<QLabel>(Sheet(*window, kUpdateManagerPage), "suiURLLabel2");
  ASSERT_TRUE(test::TabTo(*window, details));
  // Qt tells the keypad's Enter from the main Return key, so each of the two is tried on a link.
  QTest::keyClick(details, Qt::Key_Enter, Qt::KeypadModifier);
  // The catcher keeps adding to one list: the site's address is the first entry, this link's the
  // second.
  EXPECT_EQ(urls.opened.size(), 2);

  Pages(*window)->setCurrentIndex(kScanSystemPage);
  // The spy is on the button of another page: the link is expected to press that button as well as
  // to turn to its page. It is set up before the key so that it misses no click.
  QSignalSpy updateRuns(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check"),
                        &QPushButton::clicked);
  const Answers boxes(QMessageBox::Ok);  // the run's message: no server listens
  auto* check = Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check");
  ASSERT_TRUE(test::TabTo(*window, check));
  // Space has to follow a link too. The checks come right after the key without a wait, so the
  // page must turn and the button be pressed while the key is handled.
  QTest::keyClick(check, Qt::Key_Space);
  EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage);
  EXPECT_EQ(updateRuns.count(), 1);

  // A screen reader's "press" follows a link as Enter does.
  Pages(*window)->setCurrentIndex(kScanSystemPage);
  // The page was turned back first, so that the turn is seen again. The spy still holds the click
  // from the Space key, which makes this one the second.
  QAccessible::queryAccessibleInterface(check)->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage);
  EXPECT_EQ(updateRuns.count(), 2);
}

// Every captioned button, check box and radio button on the screen has an Alt key of its own, and the key
// presses it.
TEST_F(ConsoleKeyboardTest, EachCaptionedControlOnAPageHasItsOwnAltKeyAndTheKeyPressesIt) {
  const auto window = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  for (int page = 0; page < Pages(*window)->count(); ++page) {
    SCOPED_TRACE(Pages(*window)->tabText(page).toStdString());
    Pages(*window)->setCurrentIndex(page);
    // A new map for each page: two pages may use the same key, but controls visible together may
    // not.
    QMap<QString, QAbstractButton*> keys;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      // The search covers the whole window, so the controls of the pages not shown are dropped
      // here, as are buttons without a caption.
      if (!button->isVisible() || button->text().isEmpty()) {
        continue;
      }
      // The key is read from the description because the caption does not show it: the text of
      // Button2 is plain "Refresh".
      const QString key = button->accessibleDescription();
      EXPECT_TRUE(key.startsWith("Alt+")) << test::Describe(button) << " has no key";
      EXPECT_FALSE(keys.contains(key)) << test::Describe(button) << " shares " << key.toStdString()
                                       << " with " << test::Describe(keys.value(key));
      // A shared key now stands for the later button, so a third one with that key is reported
      // against the second.
      keys.insert(key, button);
    }
  }

  Pages(*window)->setCurrentIndex(kViewLogPage);
  auto* refresh = Find<QPushButton>(Sheet(*window, kViewLogPage), "Button2");
  QSignalSpy clicks(refresh, &QPushButton::clicked);
  const QKeySequence key(refresh->accessibleDescription());
  // A description that is no key gives a count of 0, and one such as "Alt+A, Alt+B" gives 2;
  // either would make the press below meaningless.
  ASSERT_EQ(key.count(), 1);
  // Sent to the window rather than the button, so that only a working shortcut can press it.
  QTest::keySequence(window.get(), key);
  // wait() is satisfied only by a signal that arrives while it waits, so the click has to come
  // from a later event, not from within the key press.
  EXPECT_TRUE(clicks.wait(2000));
  EXPECT_EQ(refresh->text(), "Refresh") << "the caption stays as it is";
}

// What a screen reader learns of each control a user meets on a page: a name and a role.
TEST_F(ConsoleKeyboardTest, EveryControlAUserMeetsHasANameAndARoleForScreenReaders) {
  const test::MessageBoxes boxes;  // the scanner without its database says so and opens all the same
  test::WriteFile(program_ / common::kHistoryFile, "");
  siteUrl_ = "http://www.pexa.example/";
  const auto console = Open();
  const auto scanner =
      std::make_unique<scanner::ScanWindow>(database::ReadDatabaseSource(program_), QStringList{});
  scanner->show();
  for (QWidget* window : {static_cast<QWidget*>(console.get()), static_cast<QWidget*>(scanner.get())}) {
    auto* pages = window->findChild<QTabWidget*>("PageControl1");
    for (int page = 0; page < pages->count(); ++page) {
      // A user never meets a page whose tab is hidden.
      if (!pages->isTabVisible(page)) {
        continue;
      }
      pages->setCurrentIndex(page);
      SCOPED_TRACE(window->windowTitle().toStdString() + ", " + pages->tabText(page).toStdString());
      QList<QWidget*> met = test::TabStops(*window);
      for (QWidget* shown : window->findChildren<QWidget*>()) {
        // Progress bars and lists tell the user something even when Tab does not stop at them, so
        // they join the tab stops. The check on `met` keeps a list that is also a tab stop from
        // being examined twice.
        const bool shows = qobject_cast<QProgressBar*>(shown) != nullptr ||
                           qobject_cast<QAbstractItemView*>(shown) != nullptr;
        if (shows && shown->isVisible() && !shown->objectName().isEmpty() && !met.contains(shown)) {
          met.append(shown);
        }
      }
      for (QWidget* control : met) {
        QAccessibleInterface* screenReader = QAccessible::queryAccessibleInterface(control);
        // Ends the test here, because the lines below use the interface.
        ASSERT_NE(screenReader, nullptr) << test::Describe(control);
        EXPECT_FALSE(screenReader->text(QAccessible::Name).isEmpty())
            << test::Describe(control) << " has no name";
        EXPECT_NE(screenReader->role(), QAccessible::NoRole) << test::Describe(control);
        // Client is the role Qt gives a plain widget it knows nothing more about, so it counts as
        // no role here.
        EXPECT_NE(screenReader->role(), QAccessible::Client)
            << test::Describe(control) << " has no role of its kind";
      }
    }
  }
  const auto name = [](QWidget* control) {
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString();
  };
  EXPECT_EQ(name(Find<QTableView>(Sheet(*console, kViewLogPage), "ListView1")), "View Log");
  EXPECT_EQ(name(Find<QListWidget>(Sheet(*console, 2), "CheckListBox1")), "File to Submit");
  // The links are links, which a screen reader's "press" follows.
  for (QLabel* link : {Find<QLabel>(Sheet(*console, kScanSystemPage), "Label_Up_Check"),
                       Find<QLabel>(Sheet(*console, kUpdateManagerPage), "suiURLLabel2")}) {
    QAccessibleInterface* screenReader = QAccessible::queryAccessibleInterface(link);
    // Qt reports an ordinary QLabel as static text, so the link role has to be given to these
    // labels specially.
    EXPECT_EQ(screenReader->role(), QAccessible::Link) << test::Describe(link);
    ASSERT_NE(screenReader->actionInterface(), nullptr);
    EXPECT_TRUE(
        screenReader->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  // A drop-down tells its choice as its name; what it is for is the name it is given.
  EXPECT_EQ(Find<QComboBox>(*console, "ComboBox1")->accessibleName(),
            "Notify me if I have not checked for updates in");
}

}  // namespace
}  // namespace pexa::console
