// The console driven by keyboard alone: Tab goes round every page and leaves every list, and the links
// are followed with Enter.

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include "common/history_log.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

enum Page {
  kScanSystemPage = 0,
  kUpdateManagerPage = 3,
  kViewLogPage = 5,
};

class ConsoleKeyboardTest : public ConsoleFixture {};

// Takes the addresses the program asks the desktop to open, instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("http", this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("http"); }
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};

std::string Names(const QList<QWidget*>& widgets) {
  std::string names;
  for (const QWidget* widget : widgets) {
    names += test::Describe(widget) + "; ";
  }
  return names;
}

// Presses Tab until `control` has the focus; whether it got there within a round of the window.
bool TabTo(QWidget& window, const QWidget* control) {
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) {
    return false;
  }
  for (int press = 0; press < 100 && QApplication::focusWidget() != control; ++press) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window,
                    Qt::Key_Tab);
  }
  return QApplication::focusWidget() == control;
}

TEST_F(ConsoleKeyboardTest, TabGoesRoundEveryPageAndLeavesItsLists) {
  test::WriteFile(program_ / common::kHistoryFile,
                  "Trojan.A,C:\\a.exe,12/13/26\r\nAdware.B,C:\\b.exe,12/13/26\r\n");
  const auto window = Open();
  Find<QPushButton>(Sheet(*window, kViewLogPage), "Button2")->click();
  ASSERT_EQ(Find<QTableWidget>(Sheet(*window, kViewLogPage), "ListView1")->rowCount(), 2);
  for (int page = 0; page < Pages(*window)->count(); ++page) {
    SCOPED_TRACE(Pages(*window)->tabText(page).toStdString());
    Pages(*window)->setCurrentIndex(page);
    const test::TabRound round = test::PressTabAround(*window);
    EXPECT_TRUE(round.closed) << "caught in: " << Names(round.reached);
    for (QWidget* stop : test::TabStops(*window)) {
      EXPECT_TRUE(round.reached.contains(stop)) << test::Describe(stop) << " is never reached";
    }
  }
}

TEST_F(ConsoleKeyboardTest, TheLinksTakeTheFocusAndOpenWithEnter) {
  siteUrl_ = "http://www.pexa.example/";
  const auto window = Open();
  const UrlCatcher urls;
  auto* site = Find<QLabel>(*window, "suiURLLabel1");
  ASSERT_TRUE(TabTo(*window, site));
  QTest::keyClick(site, Qt::Key_Return);
  EXPECT_EQ(urls.opened, QStringList({"http://www.pexa.example/"}));

  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  auto* details = Find<QLabel>(Sheet(*window, kUpdateManagerPage), "suiURLLabel2");
  ASSERT_TRUE(TabTo(*window, details));
  QTest::keyClick(details, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(urls.opened.size(), 2);

  Pages(*window)->setCurrentIndex(kScanSystemPage);
  QSignalSpy updateRuns(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check"),
                        &QPushButton::clicked);
  const Answers boxes(QMessageBox::Ok);  // the run's message: no server listens
  auto* check = Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check");
  ASSERT_TRUE(TabTo(*window, check));
  QTest::keyClick(check, Qt::Key_Space);
  EXPECT_EQ(Pages(*window)->currentIndex(), kUpdateManagerPage);
  EXPECT_EQ(updateRuns.count(), 1);
}

}  // namespace
}  // namespace pexa::console

#include "console_keyboard_test.moc"
