/*
 * Redraws a single status line in place on standard error, and stays silent when that is not a
 * terminal.
 */
#include "tools/pexa-scan/progress_line.h"

#include <unistd.h>

#include <iostream>
#include <string>

namespace pexa::cli {

ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Show(const scanner::Progress& progress) {
  if (!enabled_) {
    return;
  }
  std::string line = std::to_string(progress.walkedFiles) + " files  " +
                     std::to_string(progress.PercentDone()) + "%  " + progress.currentPath;
  constexpr std::size_t kWidth = 79;
  // Cut to 79 bytes so the line does not wrap at 80 columns, where the carriage return would reach
  // only its last row.
  if (line.size() > kWidth) {
    line.resize(kWidth);
  }
  std::cerr << "\r\033[K" << line << std::flush;
  shown_ = true;
}

void ProgressLine::Clear() {
  if (shown_) {
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }
}

}  // namespace pexa::cli
