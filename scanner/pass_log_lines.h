#pragma once
// The scan log's line for a pass begun or ended, as the scanner window's log and pexa-scan's standard
// error both show it: the engine posts that a pass began or ended, its front ends say so in these words.

#include <string_view>

#include "scanner/engine/scan_job.h"

namespace pexa::scanner {

// The line for a PassBegun or PassEnded event; empty for a phase.
[[nodiscard]] constexpr std::string_view PassLogLine(const JobEvent& event) {
  const bool files = event.pass == ScanPass::FileScan;
  switch (event.kind) {
    case JobEvent::Kind::PassBegun:
      return files ? "File Scanner..." : "Known Files Scanner...";
    case JobEvent::Kind::PassEnded:
      return files ? "100% done--File Scanner." : "100% done--Known Files Scanner.";
    case JobEvent::Kind::Phase:
      break;
  }
  return {};
}

}  // namespace pexa::scanner
