/*
 * Boils a scan's coverage and job state down to one ScanSummary, then renders that as text.
 * SummarizeScan copies and counts the facts and asks Verdict for the closing sentence;
 * SummaryLines then works from the struct alone and leaves the verdict out of its lines. Strings
 * that carry a folder, target, name or reason go through OneLine last, once their pieces are
 * joined.
 */
#include "scanner/engine/scan_summary.h"

#include <algorithm>
#include <map>

namespace pexa::scanner {
namespace {

// A line of the summary holds no control character: a folder or a reason that had one (a mount point
// may hold a line feed) could otherwise split the line or forge another, such as "Scan complete.".
std::string OneLine(std::string line) {
  // The parameter is unsigned because a plain char may be signed: the bytes of a UTF-8 letter
  // would then be negative, count as below 0x20 and turn into '?'.
  std::replace_if(
      line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
  return line;
}

std::string Described(const CoveredTarget& covered) {
  std::string line = "Scanned: " + covered.target;
  // A bare drive such as "C:" has two characters and needs no "on"; "C:\Data" becomes "Scanned:
  // C:\Data on C: (...".
  if (covered.target.size() > 2) {
    line += " on " + std::string{covered.letter, ':'};
  }
  line += " (" + covered.folder.string();
  if (!covered.fsType.empty()) {
    line += ", " + covered.fsType;
  }
  return line + (covered.readOnly ? ", read-only)" : ", read-write)");
}

std::string Described(const Uncovered& gap) {
  std::string line = "Not scanned: ";
  if (!gap.name.empty()) {
    line += gap.name;
    if (!gap.folder.empty()) {
      line += " (" + gap.folder.string() + ")";
    }
    line += ": ";
  }
  return line + gap.reason;
}

}  // namespace

const char* ScanStatusName(ScanStatus status) {
  switch (status) {
    case ScanStatus::Complete:
      return "complete";
    case ScanStatus::Incomplete:
      return "incomplete";
    case ScanStatus::Interrupted:
      return "interrupted";
    case ScanStatus::Failed:
      return "failed";
  }
  // Reached only by a value outside the enum, since each named status returns above.
  return "failed";
}

ScanSummary SummarizeScan(const ScanCoverage& coverage, const JobState& state) {
  ScanSummary summary;
  summary.scanned = coverage.scanned;
  summary.notScanned = coverage.notScanned;
  summary.filesExamined = state.walkedFiles.load();
  summary.verdict = Verdict(coverage);
  summary.complete = coverage.Complete();
  const std::vector<UnreadableEntry> unreadable = state.UnreadableEntries();
  // The total and the counts by reason come from the same local list, so the counts add up to the
  // total.
  summary.notRead = unreadable.size();
  for (const UnreadableEntry& entry : unreadable) {
    ++summary.notReadByReason[entry.reason];
  }
  state.VisitThreatResults([&summary](const ThreatResult&) { ++summary.threats; });
  state.VisitSuspiciousResults([&summary](const std::string&) { ++summary.suspicious; });
  return summary;
}

std::vector<std::string> SummaryLines(const ScanSummary& summary) {
  std::vector<std::string> lines;
  for (const CoveredTarget& covered : summary.scanned) {
    lines.push_back(OneLine(Described(covered)));
  }
  for (const Uncovered& gap : summary.notScanned) {
    lines.push_back(OneLine(Described(gap)));
  }
  lines.push_back(std::to_string(summary.filesExamined) + " files examined");
  std::string notRead = "Not read: " + std::to_string(summary.notRead);
  // The first reason opens the bracket and later ones follow a comma. The map sorts by text, so
  // one "permission" and one "I/O error" give "Not read: 2 (I/O error: 1, permission: 1)"; with no
  // reasons the line is just "Not read: 0".
  const char* separator = " (";
  for (const auto& [reason, count] : summary.notReadByReason) {
    notRead += separator + reason + ": " + std::to_string(count);
    separator = ", ";
  }
  lines.push_back(OneLine(notRead + (summary.notReadByReason.empty() ? "" : ")")));
  return lines;
}

std::vector<std::string> SummaryLines(const ScanCoverage& coverage, const JobState& state) {
  return SummaryLines(SummarizeScan(coverage, state));
}

std::string Verdict(const ScanCoverage& coverage) {
  const Uncovered* gap = coverage.FirstShortfall();
  if (gap == nullptr) {
    return kScanCompleteText;
  }
  // This has to come before the last return, which calls back() on the name: that is undefined for
  // an empty string.
  if (gap->name.empty()) {
    return OneLine("Scan not complete: " + gap->reason);
  }
  // A drive's name ends in its colon already: "D: nothing is mounted on it", "C:\Data: it does not exist".
  return OneLine("Scan not complete: " + gap->name + (gap->name.back() == ':' ? " " : ": ") + gap->reason);
}

}  // namespace pexa::scanner
