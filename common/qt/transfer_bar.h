#pragma once
// A progress bar fed with byte counts. It is full only once the work is known to have succeeded: a
// transfer can send every byte and still fail at the server's answer, or be stopped at the last block,
// and a full bar beside a failure would tell the user otherwise.

#include <cstdint>

class QProgressBar;

namespace pexa::qt {

class TransferBar {
 public:
  explicit TransferBar(QProgressBar& bar) : bar_(bar) {}

  // An empty bar for `total` units; a total below 1 (not announced) shows a busy bar.
  void Begin(std::int64_t total);
  // `done` units so far, shown at most one step short of full.
  void Advance(std::int64_t done);
  // Full when the work succeeded; otherwise the bar stays where it stopped (and a busy bar stops).
  void Finish(bool succeeded);

 private:
  QProgressBar& bar_;
  std::int64_t unitsPerStep_ = 1;  // so that totals beyond the bar's int range fit
};

}  // namespace pexa::qt
