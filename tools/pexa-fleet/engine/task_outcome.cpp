/*
 * Turns the files a task left behind into a verdict. ReadTaskReport parses the whole report into
 * records and decides whether it is complete; JudgeTask takes that result, counts its findings and
 * weighs them against the exit file and the standard error. ThreatCounter is a separate path for a
 * report that is still growing: it keeps its own offset and count between calls, and JudgeTask
 * uses neither.
 */
#include "tools/pexa-fleet/engine/task_outcome.h"

#include "platform/file_io.h"
#include "tools/pexa-fleet/engine/json_reader.h"

namespace pexa::fleet {
namespace {

// In bytes, before the "..." that marks a cut line is added.
constexpr std::size_t kLongestLastLine = 400;

bool IsFinding(const common::JsonValue& record, std::string_view finding) {
  return TextAt(record, {"pexa", "finding"}) == finding;
}

std::string Contents(const std::filesystem::path& file) {
  std::string bytes;
  // A file that is not there reads as empty: a task that never started left none.
  (void)platform::ReadWholeFile(file, bytes, std::uint64_t{1} << 32);
  return bytes;
}

}  // namespace

// A missing or empty report gives no records, no bad line and complete false. Lines are counted
// from 1, so a damaged second line gives badLine 2.
TaskReport ReadTaskReport(const std::filesystem::path& report) {
  TaskReport read;
  const std::string bytes = Contents(report);
  std::size_t start = 0;
  std::size_t number = 0;
  bool lastIsSummary = false;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A line without its end is one the scanner was still writing.
    if (end == std::string::npos) {
      // A summary already read is no longer the last line once more text follows it, so the report
      // counts as incomplete.
      lastIsSummary = false;
      break;
    }
    ++number;
    auto record = ReadJson(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    if (!record || !std::holds_alternative<common::JsonObject>(record->Get())) {
      // Only the first bad line is kept, but reading goes on, so the records after it still reach
      // the counts in JudgeTask.
      if (!read.badLine) {
        read.badLine = number;
      }
      lastIsSummary = false;
      continue;
    }
    lastIsSummary = IsFinding(*record, "summary");
    read.records.push_back(std::move(*record));
  }
  // One bad line anywhere makes the report incomplete, even when a summary ends it.
  read.complete = lastIsSummary && !read.badLine;
  return read;
}

// Must be called with the same report each time, since offset_ is a position in that one file.
// With offset_ at 100, a file of 250 bytes and its last newline at byte 229, offset_ moves to 230
// and the 20 bytes after it are read again next time.
void ThreatCounter::Update(const std::filesystem::path& report) {
  platform::OpenedFile opened;
  int error = 0;  // a report not there yet is no failure: it is read at the next tick
  const platform::UniqueFd fd = platform::OpenSharedRead(report, error, &opened);
  if (!fd.Valid() || opened.size <= offset_) {
    return;  // not there yet, or nothing new
  }
  std::string added(opened.size - offset_, '\0');
  const long got =
      platform::ReadUpToAt(fd.Get(), offset_, reinterpret_cast<unsigned char*>(added.data()), added.size());
  if (got <= 0) {
    return;
  }
  // The read may give less than was asked for; without the cut the zero bytes left in the buffer
  // would be searched as text.
  added.resize(static_cast<std::size_t>(got));
  // Only whole lines: the rest is read again once the scanner has ended it.
  std::size_t start = 0;
  for (std::size_t end = added.find('\n'); end != std::string::npos; end = added.find('\n', start)) {
    const auto record = ReadJson(std::string_view(added).substr(start, end - start));
    // A line that does not parse is passed over without a count, and the offset still moves past
    // it.
    if (record && IsFinding(*record, "threat")) {
      ++threats_;
    }
    start = end + 1;
  }
  offset_ += start;
}

std::string LastLine(const std::filesystem::path& file) {
  std::string bytes = Contents(file);
  // Line ends at the end are dropped first, so "a\nb\r\n\n" gives "b" and not an empty line.
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) {
    bytes.pop_back();
  }
  // A lone carriage return also starts a new line, so of a progress line redrawn in place only the
  // last state is kept.
  const std::size_t newline = bytes.find_last_of("\r\n");
  std::string line = newline == std::string::npos ? bytes : bytes.substr(newline + 1);
  if (line.size() > kLongestLastLine) {
    line.resize(kLongestLastLine);
    line += "...";
  }
  return common::ValidUtf8(line);
}

bool ReportComplete(const std::filesystem::path& report) {
  return ReadTaskReport(report).complete;
}

// The tests run in a fixed order and the first that holds gives the reason. The order also guards
// the dereferences: the exit status is read only after the tests for a missing end and for a
// signal have failed.
TaskOutcome JudgeTask(const TaskFiles& files, const TaskReport& report) {
  TaskOutcome outcome;
  for (const common::JsonValue& record : report.records) {
    if (IsFinding(record, "threat")) {
      ++outcome.threats;
    } else if (IsFinding(record, "suspicious")) {
      ++outcome.suspicious;
    } else if (IsFinding(record, "summary")) {
      outcome.filesExamined = IntegerAt(record, {"pexa", "files_examined"}).value_or(0);
    }
  }
  outcome.end = DecodeEnd(Contents(files.exit));
  outcome.lastError = LastLine(files.standardError);
  std::string how;
  if (!outcome.end) {
    how = "it ended without leaving its exit status";
  } else if (!outcome.end->exitStatus) {
    how = "ended by signal " + std::to_string(outcome.end->signal);
  } else if (*outcome.end->exitStatus > 1) {
    how = "exit status " + std::to_string(*outcome.end->exitStatus);
  } else if (report.badLine) {
    how = "its report is damaged at line " + std::to_string(*report.badLine);
  } else if (!report.complete) {
    // This also covers an empty report, which has no bad line to name.
    how = "its report ends before its summary";
  } else if ((*outcome.end->exitStatus == 1) != (outcome.threats + outcome.suspicious > 0)) {
    // Status 1 must go with at least one threat or suspicious record and status 0 with none: exit
    // 0 with one suspicious record fails here, and so does exit 1 with no finding.
    how = "exit status " + std::to_string(*outcome.end->exitStatus) + " does not match its report";
  }
  if (how.empty()) {
    // Only 0 and 1 can reach this line. Threats therefore also stands for a report that holds
    // suspicious records alone.
    outcome.state = *outcome.end->exitStatus == 0 ? TaskState::Clean : TaskState::Threats;
    return outcome;
  }
  outcome.state = TaskState::Failed;
  outcome.reason = outcome.lastError.empty() ? how : how + ": " + outcome.lastError;
  return outcome;
}

}  // namespace pexa::fleet
