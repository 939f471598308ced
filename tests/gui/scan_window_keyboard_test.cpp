// The scan window driven by keyboard alone, after a scan that filled its lists: Tab goes round each page
// and leaves every list.

#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {
namespace {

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
    view->setFocus(Qt::TabFocusReason);
    const test::TabRound round = test::PressTabAround(*window);
    EXPECT_TRUE(round.closed) << "caught in: " << Names(round.reached);
    for (QWidget* stop : test::TabStops(*window)) {
      EXPECT_TRUE(round.reached.contains(stop)) << test::Describe(stop) << " is never reached";
    }
  }
}

}  // namespace
}  // namespace pexa::scanner
