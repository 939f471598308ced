// The scan window driven by keyboard alone, after a scan that filled its lists: Tab goes round each page
// and leaves every list, and the log is read, scrolled and copied by keyboard.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {
namespace {

// The tests start from the fixture's finished scan, which has put rows into both result lists and
// lines into the log. The first test goes through the pages and presses Tab until the focus comes
// round. The second scans again so that the log overflows, then sends its keys to the log itself.
// The history file is written before the window opens, because changing pages reads it.
class ScanWindowKeyboardTest : public ScanResultsFixture {};

std::string Names(const QList<QWidget*>& widgets) {
  std::string names;
  for (const QWidget* widget : widgets) {
    names += test::Describe(widget) + "; ";
  }
  return names;
}

TEST_F(ScanWindowKeyboardTest, TabGoesRoundEachPageAndLeavesItsList) {
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");  // each page change reads it
  const auto window = OpenScanned();
  ASSERT_GT(window->ThreatRows().rowCount(), 0);
  ASSERT_GT(window->SuspiciousRows().rowCount(), 0);
  auto* pages = test::Find<QTabWidget>(*window, "PageControl1");
  for (const char* list : {"ListView1", "ListView_sfile_1"}) {
    SCOPED_TRACE(list);
    auto* view = test::Find<QTableView>(*window, list);
    pages->setCurrentWidget(view->parentWidget());
    // The round begins inside the list, so a list that keeps Tab for moving between its own cells
    // shows up as a round that does not close.
    view->setFocus(Qt::TabFocusReason);
    const test::TabRound round = test::PressTabAround(*window);
    EXPECT_TRUE(round.closed) << "caught in: " << Names(round.reached);
    // A closed round could still pass a widget by, so every expected stop is looked up in what was
    // reached.
    for (QWidget* stop : test::TabStops(*window)) {
      EXPECT_TRUE(round.reached.contains(stop)) << test::Describe(stop) << " is never reached";
    }
  }
}

// The label still says "Scan complete." from the scan before, so this wait only means something if
// the click changes the label or the button before the first check.
bool ScanAgain(ScanWindow& window) {
  test::Find<QPushButton>(window, "Button1")->click();
  return test::WaitUntil([&] {
    return test::Find<QLabel>(window, "Label_Path")->text() == "Scan complete." &&
           test::Find<QPushButton>(window, "Button1")->text() == "Scan Now";
  });
}

TEST_F(ScanWindowKeyboardTest, TheLogScrollsCopiesKeepsTheNewestLineInViewAndSeparatesScans) {
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  const auto window = OpenScanned();
  ASSERT_TRUE(ScanAgain(*window));
  auto* memo = test::Find<QPlainTextEdit>(*window, "Memo2");
  QScrollBar* const bar = memo->verticalScrollBar();
  // Without overflow, value and maximum would both be 0 and the scroll checks would pass without
  // testing anything.
  ASSERT_GT(bar->maximum(), 0) << "two scans' lines overflow the area";
  EXPECT_EQ(bar->value(), bar->maximum());

  const QStringList lines = memo->toPlainText().split('\n');
  const qsizetype second = lines.lastIndexOf("You have selected Quick Scan");
  ASSERT_GT(second, lines.indexOf("You have selected Quick Scan"));
  EXPECT_EQ(lines.at(second - 1), "") << "an empty line before the second scan's lines";
  EXPECT_NE(lines.at(second - 2), "") << "and only one";

  ASSERT_TRUE(test::TabTo(*window, memo));
  const QString before = memo->toPlainText();
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), before);
  QTest::keyClicks(memo, "typed");
  QTest::keyClick(memo, Qt::Key_Delete);
  EXPECT_EQ(memo->toPlainText(), before) << "the log takes no typing";

  // Scrolled back to read the first scan, the user still sees the next scan's last line arrive.
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  // The view must really be at the top here, or the last check could pass without the new scan
  // having scrolled it.
  ASSERT_EQ(bar->value(), 0);
  ASSERT_TRUE(ScanAgain(*window));
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace pexa::scanner
