#pragma once
// What a task left behind, read from its files alone (no scheduler is asked how it went): its report,
// complete when its last line is the summary; how it ended; the last line of its standard error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/watched_process.h"
#include "tools/pexa-fleet/engine/fleet_task.h"

namespace pexa::fleet {

// A task's report as far as it goes.
struct TaskReport {
  std::vector<common::JsonValue> records;  // every line that is a record, in order
  bool complete = false;                   // the last line is the summary
  std::optional<std::size_t> badLine;      // the first line (from 1) that is no JSON object
};
TaskReport ReadTaskReport(const std::filesystem::path& report);

// Counts the threats of a report that is still being written, reading only what was added since the
// last look and only whole lines.
class ThreatCounter {
 public:
  void Update(const std::filesystem::path& report);
  [[nodiscard]] std::int64_t Threats() const { return threats_; }

 private:
  std::uint64_t offset_ = 0;
  std::int64_t threats_ = 0;
};

enum class TaskState { Clean, Threats, Failed };

struct TaskOutcome {
  TaskState state = TaskState::Failed;
  std::int64_t threats = 0;  // threat records in its report
  std::int64_t suspicious = 0;
  std::int64_t filesExamined = 0;           // from its summary
  std::optional<platform::ProcessEnd> end;  // nothing when no exit file was left
  std::string lastError;                    // the last line of its standard error
  std::string reason;                       // why it failed, for a reader; empty unless it did
};

// Judges an ended task by its files: clean when the scanner exited 0 and its report is complete, with
// threats when it exited 1 and its report is complete, failed otherwise.
TaskOutcome JudgeTask(const TaskFiles& files, const TaskReport& report);

// The last line of a file that is not empty (a scanner's last word), without its line end; at most a few
// hundred bytes of it.
std::string LastLine(const std::filesystem::path& file);

// Whether the task's report is complete: what --resume keeps.
bool ReportComplete(const std::filesystem::path& report);

}  // namespace pexa::fleet
