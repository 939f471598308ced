// The windows on screens smaller than they are: the layout factor stops where the screen ends, and a
// window that is larger than the screen even at the design's size shrinks to the screen's free area with
// its controls scrolling inside it, every one still reached by Tab and scrolled into view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "common/database/database_set.h"
#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "scanner/window/scan_window.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

// Checks how windows adapt to little screen space, first as plain arithmetic on the layout factor,
// then on real windows fitted into a given rectangle. The expected factor is the font's own,
// lowered to what the free area holds after the frame's reserve, but not below 1. Where even that
// is too large, the window shrinks and its controls move into a scroll area, which the test walks
// with Tab page by page. A window with enough room must come through unchanged.
TEST(CappedScale, TheScreenHoldsTheWindowWithItsFrame) {
  const QSize console(kClientWidth, kClientHeight);
  const struct {
    const char* title{};
    double fontScale{};
    QRect available;
    double factor{};
  } cases[] = {
      {"a large font on a large screen grows in full", 1.55, {0, 0, 2560, 1600}, 1.55},
      {"14 pt on 1366x768 with a panel: as tall as the free area holds",
       1.55,
       {0, 0, 1366, 728},
       (728.0 - qt::kFrameReserve.height()) / kClientHeight},
      {"a narrow screen caps by the width",
       1.55,
       {0, 0, 1000, 1600},
       (1000.0 - qt::kFrameReserve.width()) / kClientWidth},
      {"the design font on 1024x600: never below the design", 1.0, {0, 0, 1024, 600}, 1.0},
      {"a large font on 1024x600: the design, and the page scrolls", 1.55, {0, 0, 1024, 600}, 1.0},
      {"no screen known: the font's factor", 1.3, {}, 1.3},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(qt::CappedScale(c.fontScale, console, c.available), c.factor) << c.title;
  }
}

// Joins the descriptions into one line for a failure message, so that a trapped Tab round shows
// which controls it went through.
std::string Names(const QList<QWidget*>& widgets) {
  std::string names;
  for (const QWidget* widget : widgets) {
    names += test::Describe(widget) + "; ";
  }
  return names;
}

// Offers the console and scanner windows as functions that open them on demand. They use the
// fixture's program folder, so they are called only while the fixture lives.
class WindowsFitScreenTest : public ConsoleFixture {
 protected:
  struct Window {
    const char* name;
    QSize designSize;
    std::function<std::unique_ptr<QWidget>()> open;
  };
  std::vector<Window> Windows() {
    return {
        {"console", {kClientWidth, kClientHeight}, [this]() -> std::unique_ptr<QWidget> { return Open(); }},
        {"scanner",
         {scanner::kClientWidth, scanner::kClientHeight},
         [this]() -> std::unique_ptr<QWidget> {
           return std::make_unique<scanner::ScanWindow>(database::ReadDatabaseSource(program_),
                                                        QStringList{});
         }},
    };
  }
};

TEST_F(WindowsFitScreenTest, AWindowTallerThanTheScreenShrinksToItAndScrollsToEachControlTabReaches) {
  const QRect netbook(0, 0, 1024, 560);  // 1024x600 with a panel of 40 pixels
  // FitFrameInto is given the whole free area, while a widget's size excludes its frame; the
  // window itself may therefore take only what the frame's reserve leaves.
  const QSize room = netbook.size() - qt::kFrameReserve;
  test::WriteFile(program_ / "his.log", "");
  const test::MessageBoxes boxes;  // a scanner without its database says so and opens all the same
  for (const Window& kind : Windows()) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<QWidget> window = kind.open();
    // Fitted before it is shown, so the first exposed state already has the final size.
    qt::FitFrameInto(*window, kind.designSize, netbook);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_LE(window->height(), room.height());
    EXPECT_LE(window->width(), room.width());
    // Equal minimum and maximum sizes mean the user cannot resize the window, even after it has
    // shrunk.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still a fixed frame";
    auto* area = window->findChild<QScrollArea*>("qt_fit_scroll_area");
    ASSERT_NE(area, nullptr);
    // Only the view gets smaller; the content keeps its full scaled size. That leaves the scroll
    // bar a range above 0, checked next.
    EXPECT_EQ(area->widget()->size(), qt::Scaled(kind.designSize)) << "the controls keep the design's places";
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    auto* pages = test::Find<QTabWidget>(*window, "PageControl1");
    for (int page = 0; page < pages->count(); ++page) {
      // A hidden tab cannot be chosen by a user, so its page is left out.
      if (!pages->isTabVisible(page)) {
        continue;
      }
      pages->setCurrentIndex(page);
      SCOPED_TRACE(pages->tabText(page).toStdString());
      // The controls Tab ought to reach, gathered separately from the round itself, so that one
      // missing from the round can be noticed.
      const QList<QWidget*> stops = test::TabStops(*window);
      const test::TabRound round = test::PressTabAround(*window);
      // A round that does not close means the focus circles among some controls and never returns
      // to where it began.
      EXPECT_TRUE(round.closed) << "caught in: " << Names(round.reached);
      for (QWidget* stop : stops) {
        EXPECT_TRUE(round.reached.contains(stop)) << test::Describe(stop) << " is never reached";
      }
      // Each control Tab gives the focus to is in view when it has it.
      for (QWidget* reached : round.reached) {
        // Focus is given with the reason a Tab press carries, and pending events are run, so that
        // any scrolling it causes is done before the position is read.
        reached->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // Positions are taken relative to the viewport, so a control scrolled off the top has a
        // negative y. Being partly in view is enough, which also lets a control taller than the
        // viewport pass.
        const QRect shown(reached->mapTo(area->viewport(), QPoint(0, 0)), reached->size());
        EXPECT_TRUE(area->viewport()->rect().intersects(shown)) << test::Describe(reached) << " out of view";
      }
    }
  }
}

TEST_F(WindowsFitScreenTest, AWindowThatFitsIsLeftAsItIs) {
  const test::MessageBoxes boxes;
  for (const Window& kind : Windows()) {
    const std::unique_ptr<QWidget> window = kind.open();
    // Here the free area is 1366x728, enough for both windows, so the size stays as designed and
    // no scroll area is put in.
    qt::FitFrameInto(*window, kind.designSize, QRect(0, 0, 1366, 728));
    EXPECT_EQ(window->size(), qt::Scaled(kind.designSize)) << kind.name;
    EXPECT_EQ(window->findChild<QScrollArea*>("qt_fit_scroll_area"), nullptr) << kind.name;
  }
}

}  // namespace
}  // namespace pexa::console
