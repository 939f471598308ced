#pragma once
// One report for a fleet: every task's records in task order, each marked with its image
// ("pexa.image", as it was named; "host.name", its file name), then one
// fleet summary, last: a summary record whose "pexa.fleet" says how each image went. Its status is
// "complete" when every image was scanned to its end, "failed" when none was, "incomplete" otherwise;
// its counts are the sums of the images'.

#include <filesystem>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"
#include "tools/pexa-fleet/engine/task_outcome.h"

namespace pexa::fleet {

struct FoundThreat {
  std::string name;  // rule.name
  std::string path;  // file.path
};

struct ImageResult {
  std::string image;
  std::string host;  // host.name of its records: the image's file name
  TaskOutcome outcome;
  std::vector<FoundThreat> threats;
  std::vector<std::string> suspicious;  // file.path
};

struct FleetResult {
  std::vector<ImageResult> images;
  [[nodiscard]] std::size_t Count(TaskState state) const;
  [[nodiscard]] std::int64_t Threats() const;
};

// Reads every task of the work folder, writes the merged report (through a temporary file renamed over
// it, so a reader never sees half of one) and the HTML page beside it. `engine` is "local" or "slurm".
common::Result<FleetResult> MergeFleet(const std::filesystem::path& workDir,
                                       const std::filesystem::path& report,
                                       const std::vector<std::string>& images, std::string_view engine);

// The fleet's result as its tasks' files tell it, writing nothing.
FleetResult ReadFleet(const std::filesystem::path& workDir, const std::vector<std::string>& images);

// The HTML page beside a report: fleet.jsonl -> fleet.html.
std::filesystem::path HtmlPageOf(const std::filesystem::path& report);

// The fleet summary record of a fleet's result.
common::JsonObject FleetSummaryRecord(const FleetResult& result, std::string_view engine,
                                      const std::vector<common::JsonValue>& taskSummaries);

}  // namespace pexa::fleet
