#pragma once
// The progress line a terminal shows while the scan runs, redrawn at each tick on standard error.

#include <cstddef>

#include "scanner/engine/progress.h"

namespace pexa::cli {

class ProgressLine {
 public:
  ProgressLine();
  // Redraws the line; nothing when standard error is no terminal.
  void Show(const scanner::Progress& progress);
  // Wipes a shown line, so that the next text starts on a clean one.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace pexa::cli
