#include "scanner/engine/progress.h"

#include <gtest/gtest.h>

#include <utility>

namespace pexa::scanner {
namespace {

TEST(Progress, PercentDoneIsCutTowardZeroAndNeverOverflows) {
  struct Case {
    std::int32_t done;
    std::int32_t total;
    std::int64_t percent;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{45, 100, 45}, Case{2, 3, 66}, Case{7, 7, 100},
                        Case{30'000'000, 40'000'000, 75}, Case{37, 0, 37}}) {
    Progress progress;
    progress.done = c.done;
    progress.total = c.total;
    EXPECT_EQ(progress.PercentDone(), c.percent) << c.done << " of " << c.total;
  }
}

TEST(Progress, TheKnownFilesPassCountsItsEntriesNotTheWalk) {
  JobState state;
  state.totalFiles = 10;
  state.walkedFiles = 4;
  state.knownTotal = 8;
  state.knownDone = 2;
  const Progress walk = ComputeProgress(state, false);
  EXPECT_EQ(std::pair(walk.done, walk.total), std::pair(4, 10));
  const Progress known = ComputeProgress(state, true);
  EXPECT_EQ(std::pair(known.done, known.total), std::pair(2, 8));
  EXPECT_EQ(std::pair(known.walkedFiles, known.totalFiles), std::pair(4, 10));
}

}  // namespace
}  // namespace pexa::scanner
