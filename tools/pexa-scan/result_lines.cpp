/*
 * Prints the findings as tab-separated lines on standard output, then writes the list files the
 * options ask for, and last puts the count of unreadable entries on standard error.
 */
#include "tools/pexa-scan/result_lines.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/escaped_field.h"
#include "common/text_file.h"

namespace pexa::cli {
namespace {

// --unreadable: one line per file or folder that could not be read: its path and the reason, escaped.
void WriteUnreadable(const std::filesystem::path& file, const scanner::JobState& state) {
  std::vector<std::string> lines;
  for (const scanner::UnreadableEntry& entry : state.UnreadableEntries()) {
    // A Linux file name may itself hold a tab or a line break, so both fields are escaped before
    // the tab joins them.
    lines.push_back(common::EscapedField(entry.path) + "\t" + common::EscapedField(entry.reason));
  }
  common::WriteTextLines(file, lines);
}

}  // namespace

bool WriteResults(const Options& options, const scanner::JobState& state) {
  bool printed = false;
  state.VisitThreatResults([&printed](const scanner::ThreatResult& threat) {
    std::cout << "THREAT\t" << common::EscapedField(threat.name) << "\t" << common::EscapedField(threat.path)
              << "\n";
    printed = true;
  });
  state.VisitSuspiciousResults([&printed](const std::string& path) {
    std::cout << "SUSPICIOUS\t" << common::EscapedField(path) << "\n";
    printed = true;
  });
  // Flushed first, so that the findings are out even if writing a file below fails.
  std::cout.flush();
  if (options.digestsFile) {
    common::WriteTextLines(*options.digestsFile, state.ExaminedDigests());
  }
  if (options.unreadableFile) {
    WriteUnreadable(*options.unreadableFile, state);
  }
  if (const auto summary = state.UnreadableSummary()) {
    std::cerr << *summary << "\n";
  }
  // Set only by the two visitors above: a scan that merely met unreadable files returns false.
  return printed;
}

}  // namespace pexa::cli
