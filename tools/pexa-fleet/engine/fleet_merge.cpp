#include "tools/pexa-fleet/engine/fleet_merge.h"

#include <map>

#include "common/report_file.h"
#include "common/report_record.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "tools/pexa-fleet/engine/html_summary.h"
#include "tools/pexa-fleet/engine/json_reader.h"

namespace pexa::fleet {
namespace {

using common::Error;
using common::ErrorKind;
using common::JsonArray;
using common::JsonObject;
using common::JsonValue;

const char* StateName(TaskState state) {
  switch (state) {
    case TaskState::Clean:
      return "clean";
    case TaskState::Threats:
      return "threats";
    case TaskState::Failed:
      break;
  }
  return "failed";
}

// The image's file name: what a scan of it names its host.
std::string FileNameOf(const std::string& image) {
  const std::size_t slash = image.find_last_of('/');
  return slash == std::string::npos ? image : image.substr(slash + 1);
}

void Collect(ImageResult& result, const JsonValue& record) {
  const auto finding = TextAt(record, {"pexa", "finding"});
  if (finding == "threat") {
    result.threats.push_back(
        {TextAt(record, {"rule", "name"}).value_or(""), TextAt(record, {"file", "path"}).value_or("")});
  } else if (finding == "suspicious") {
    result.suspicious.push_back(TextAt(record, {"file", "path"}).value_or(""));
  }
}

// Names the record's image: "pexa.image" as it was named, and "host.name" its file name, as a scan of
// an image names its host. The record's other strings were read from JSON and are UTF-8 already, and
// its "pexa.undecoded" (if any) keeps their original bytes: the image's are added to it.
void MarkImage(JsonObject& record, const std::string& image) {
  const std::string host = FileNameOf(image);
  record.Child("host").Set("name", common::ValidUtf8(host));
  JsonObject& pexa = record.Child("pexa");
  pexa.Set("image", common::ValidUtf8(image));
  if (!common::IsValidUtf8(image)) {
    pexa.Child("undecoded")
        .Set("/host/name", common::HexBytes(host))
        .Set("/pexa/image", common::HexBytes(image));
  }
}

}  // namespace

std::size_t FleetResult::Count(TaskState state) const {
  std::size_t count = 0;
  for (const ImageResult& image : images) {
    count += image.outcome.state == state ? 1 : 0;
  }
  return count;
}

std::int64_t FleetResult::Threats() const {
  std::int64_t threats = 0;
  for (const ImageResult& image : images) {
    threats += image.outcome.threats;
  }
  return threats;
}

std::filesystem::path HtmlPageOf(const std::filesystem::path& report) {
  std::filesystem::path page = report;
  page.replace_extension(".html");
  // A report named *.html keeps its name: the page goes beside it.
  return page == report ? std::filesystem::path(report.string() + ".html") : page;
}

JsonObject FleetSummaryRecord(const FleetResult& result, std::string_view engine,
                              const std::vector<JsonValue>& taskSummaries) {
  JsonObject record = common::ReportRecord(common::Finding::Summary, platform::MachineName());
  const std::size_t failed = result.Count(TaskState::Failed);
  const char* status = failed == 0 ? "complete" : failed == result.images.size() ? "failed" : "incomplete";
  std::int64_t examined = 0;
  std::int64_t notRead = 0;
  std::int64_t threats = 0;
  std::int64_t suspicious = 0;
  std::map<std::string, std::int64_t> byReason;
  for (const JsonValue& summary : taskSummaries) {
    examined += IntegerAt(summary, {"pexa", "files_examined"}).value_or(0);
    notRead += IntegerAt(summary, {"pexa", "files_not_read"}).value_or(0);
    if (const auto* reasons = Member(summary, {"pexa", "not_read_by_reason"})) {
      if (const auto* list = std::get_if<JsonArray>(&reasons->Get())) {
        for (const JsonValue& entry : *list) {
          const auto reason = TextAt(entry, {"reason"});
          const auto count = IntegerAt(entry, {"count"});
          if (reason && count) {
            byReason[*reason] += *count;
          }
        }
      }
    }
  }
  for (const ImageResult& image : result.images) {
    threats += image.outcome.threats;
    suspicious += image.outcome.suspicious;
  }
  JsonArray reasons;
  for (const auto& [reason, count] : byReason) {
    JsonObject entry;
    entry.Set("reason", reason).Set("count", count);
    reasons.emplace_back(std::move(entry));
  }
  JsonObject& pexa = record.Child("pexa");
  pexa.Set("status", status);
  pexa.Set("files_examined", examined)
      .Set("files_not_read", notRead)
      .Set("not_read_by_reason", std::move(reasons));
  pexa.Set("threats", threats).Set("suspicious", suspicious);
  JsonObject fleet;
  fleet.Set("engine", engine);
  fleet.Set("images", static_cast<std::uint64_t>(result.images.size()));
  fleet.Set("clean", static_cast<std::uint64_t>(result.Count(TaskState::Clean)));
  fleet.Set("with_threats", static_cast<std::uint64_t>(result.Count(TaskState::Threats)));
  fleet.Set("failed", static_cast<std::uint64_t>(failed));
  JsonArray tasks;
  for (const ImageResult& image : result.images) {
    JsonObject task;
    task.Set("image", image.image).Set("host", image.host).Set("outcome", StateName(image.outcome.state));
    task.Set("threats", image.outcome.threats).Set("suspicious", image.outcome.suspicious);
    task.Set("files_examined", image.outcome.filesExamined);
    if (image.outcome.end && image.outcome.end->exitStatus) {
      task.Set("exit_status", *image.outcome.end->exitStatus);
    } else if (image.outcome.end) {
      task.Set("signal", image.outcome.end->signal);
    }
    if (!image.outcome.lastError.empty()) {
      task.Set("last_error", image.outcome.lastError);
    }
    if (image.outcome.state == TaskState::Failed) {
      task.Set("reason", image.outcome.reason);
    }
    tasks.emplace_back(std::move(task));
  }
  fleet.Set("tasks", std::move(tasks));
  pexa.Set("fleet", std::move(fleet));
  return record;
}

namespace {

struct Collected {
  FleetResult result;
  std::string lines;  // every task's records, marked
  std::vector<JsonValue> summaries;
};

Collected CollectFleet(const std::filesystem::path& workDir, const std::vector<std::string>& images) {
  Collected collected;
  for (std::size_t index = 0; index < images.size(); ++index) {
    const TaskFiles files = FilesOf(workDir, index);
    TaskReport read = ReadTaskReport(files.report);
    ImageResult image{images[index], FileNameOf(images[index]), JudgeTask(files, read), {}, {}};
    for (JsonValue& record : read.records) {
      MarkImage(std::get<JsonObject>(record.Get()), image.image);
      Collect(image, record);
      if (TextAt(record, {"pexa", "finding"}) == "summary") {
        collected.summaries.push_back(record);
      }
      collected.lines += common::JsonText(record) + "\n";
    }
    collected.result.images.push_back(std::move(image));
  }
  return collected;
}

}  // namespace

FleetResult ReadFleet(const std::filesystem::path& workDir, const std::vector<std::string>& images) {
  return CollectFleet(workDir, images).result;
}

common::Result<FleetResult> MergeFleet(const std::filesystem::path& workDir,
                                       const std::filesystem::path& report,
                                       const std::vector<std::string>& images, std::string_view engine) {
  const auto failed = [&report](int error) {
    return Error{ErrorKind::Unwritable,
                 "cannot write " + report.string() + ": " + platform::SystemErrorText(error)};
  };
  int error = 0;
  platform::PendingFile merged = platform::PendingFile::Create(report, ".merging-", 0600, error);
  if (!merged.Valid()) {
    return failed(error);
  }
  Collected collected = CollectFleet(workDir, images);
  collected.lines += common::ReportLine(FleetSummaryRecord(collected.result, engine, collected.summaries));
  if (const int appended = merged.Append(collected.lines); appended != 0) {
    return failed(appended);
  }
  if (const int committed = merged.Commit(); committed != 0) {
    return failed(committed);
  }
  const std::filesystem::path page = HtmlPageOf(report);
  if (const int written =
          platform::ReplaceFile(page, HtmlSummary(collected.result, report.filename().string()));
      written != 0) {
    return Error{ErrorKind::Unwritable,
                 "cannot write " + page.string() + ": " + platform::SystemErrorText(written)};
  }
  return std::move(collected.result);
}

}  // namespace pexa::fleet
