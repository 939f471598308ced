#pragma once
// Lines of the scan's log, as the scanner window's log and pexa-scan's standard error both show them:
// the engine posts what happened (a pass begun or ended) and counts what it could not read, its front
// ends say so in these words.

#include <optional>
#include <string>
#include <string_view>

#include "scanner/engine/job_state.h"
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

// "N files and M folders could not be read", the end of a scan's log; nothing when all could be read.
[[nodiscard]] inline std::optional<std::string> UnreadableLogLine(const JobState& state) {
  if (state.unreadableFiles == 0 && state.unreadableFolders == 0) {
    return std::nullopt;
  }
  return std::to_string(state.unreadableFiles) + " files and " + std::to_string(state.unreadableFolders) +
         " folders could not be read";
}

}  // namespace pexa::scanner
