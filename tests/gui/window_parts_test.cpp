// The desktop programs' shared window parts on real widgets: the transfer bar and the window placement.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <cstdint>
#include <limits>

#include "common/qt/placed_widgets.h"
#include "common/qt/transfer_bar.h"

namespace pexa::qt {
namespace {

// Checks two shared window parts against tables of expected numbers and against a real widget.
// Each transfer row drives a fresh bar through Begin, Advance and Finish in that order, then reads
// the range and value left in the progress bar. The placement tests compare computed top-left
// corners, then the position of a window actually shown.
TEST(TransferBar, FullOnlyWhenTheWorkSucceeded) {
  // A progress bar counts in int, so the rows with this total expect both numbers divided by 6:
  // the maximum becomes 1789569705 and the halfway value 894784852.
  constexpr std::int64_t kHuge = std::int64_t{5} * std::numeric_limits<int>::max();  // beyond int
  const struct {
    const char* title;
    std::int64_t total;
    std::int64_t done;
    bool succeeded;
    int maximum;
    int value;
  } cases[] = {
      {"halfway, then stopped", 1000, 500, false, 1000, 500},
      {"every byte sent, then refused", 1000, 1000, false, 1000, 999},
      {"every byte sent and accepted", 1000, 1000, true, 1000, 1000},
      {"a count past the total", 1000, 4000, false, 1000, 999},
      {"beyond the int range, halfway", kHuge, kHuge / 2, false, static_cast<int>(kHuge / 6),
       static_cast<int>(kHuge / 2 / 6)},
      {"beyond the int range, whole", kHuge, kHuge, true, static_cast<int>(kHuge / 6),
       static_cast<int>(kHuge / 6)},
      {"no size announced, failed", -1, 300, false, 1, 0},
      {"no size announced, done", -1, 300, true, 1, 1},
  };
  for (const auto& c : cases) {
    QProgressBar widget;
    TransferBar bar(widget);
    bar.Begin(c.total);
    bar.Advance(c.done);
    bar.Finish(c.succeeded);
    EXPECT_EQ(widget.maximum(), c.maximum) << c.title;
    EXPECT_EQ(widget.value(), c.value) << c.title;
  }
}

// Centring halves the spare room and adds the area's own origin: beside the left panel x is 64 +
// (1216 - 758) / 2 = 293. Where the spare room is negative, the area's edge is expected instead.
TEST(CenteredInside, TheTitleBarStaysOnTheScreen) {
  const QRect panelBelow(0, 0, 1366, 728);  // a panel takes the bottom 40 pixels
  const QRect panelLeft(64, 0, 1216, 800);
  const struct {
    const char* title{};
    QRect available;
    QSize frame;
    QPoint place;
  } cases[] = {
      {"fits: centred", panelBelow, {758, 590}, {304, 69}},
      {"fits beside a left panel", panelLeft, {758, 590}, {293, 105}},
      {"taller than the screen: at the top", panelBelow, {1516, 1180}, {0, 0}},
      {"taller only", panelLeft, {758, 1180}, {293, 0}},
      {"a second screen to the right", QRect(1920, 0, 1280, 1024), {758, 590}, {2181, 217}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CenteredInside(c.available, c.frame), c.place) << c.title;
  }
}

TEST(CenterOnScreen, AWindowLargerThanTheScreenOpensAtItsTopLeft) {
  QWidget window;
  const QRect available = window.screen()->availableGeometry();
  // Plain centring of this size would start 150 pixels left of the area and 100 above it.
  window.resize(available.size() + QSize(300, 200));
  CenterOnScreen(window);
  window.show();
  EXPECT_EQ(window.frameGeometry().topLeft(), available.topLeft());
}

}  // namespace
}  // namespace pexa::qt
