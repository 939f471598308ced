/*
 * Maps 64-bit counts onto an int-ranged bar; Begin must come first, since it fixes the scale that
 * Advance divides by.
 */
#include "common/qt/transfer_bar.h"

#include <QProgressBar>
#include <algorithm>
#include <limits>

namespace pexa::qt {

void TransferBar::Begin(std::int64_t total) {
  constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
  // A total of 3,000,000,000 gives 1 + 1 = 2 units per step and a range of 1,500,000,000; small
  // totals keep 1.
  unitsPerStep_ = std::max<std::int64_t>(total, 0) / kLargest + 1;
  bar_.setRange(0, static_cast<int>(std::max<std::int64_t>(total, 0) / unitsPerStep_));
  bar_.setValue(0);
}

void TransferBar::Advance(std::int64_t done) {
  if (bar_.maximum() == 0) {
    return;  // busy: no count to show
  }
  const int steps = static_cast<int>(std::max<std::int64_t>(done, 0) / unitsPerStep_);
  bar_.setValue(std::min(steps, bar_.maximum() - 1));
}

void TransferBar::Finish(bool succeeded) {
  if (bar_.maximum() == 0) {
    bar_.setRange(0, 1);  // a busy bar ends as an ordinary one
  }
  if (succeeded) {
    bar_.setValue(bar_.maximum());
  }
}

}  // namespace pexa::qt
