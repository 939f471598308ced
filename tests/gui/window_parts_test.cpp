// The desktop programs' shared window parts on real widgets.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <cstdint>
#include <limits>

#include "common/qt/transfer_bar.h"

namespace pexa::qt {
namespace {

TEST(TransferBar, FullOnlyWhenTheWorkSucceeded) {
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

}  // namespace
}  // namespace pexa::qt
