/*
 * Turns the events of a run into records, one per call, and keeps running totals for the summary.
 * Found and Unreadable count before they write, so a failed write still enters the totals. End
 * reads those totals once, so it must come last. Write results are dropped here; callers ask
 * Failure() instead.
 */
#include "console/engine/threat_net_report.h"

#include "common/report_record.h"
#include "platform/process.h"

namespace pexa::console {
namespace {

// A run that went through every pass is complete; one stopped is interrupted; any other failed.
const char* StatusOf(ThreatNetPhase phase) {
  switch (phase) {
    case ThreatNetPhase::Finished:
      return "complete";
    case ThreatNetPhase::Stopped:
      return "interrupted";
    case ThreatNetPhase::Idle:
    case ThreatNetPhase::Running:
    case ThreatNetPhase::Failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

ThreatNetReport::ThreatNetReport(common::ReportFile file)
    : file_(std::move(file)), host_(platform::MachineName()) {}

void ThreatNetReport::Found(const std::string& path, bool deleted) {
  ++found_;
  common::JsonObject record = common::ReportRecord(common::Finding::Suspicious, host_);
  common::SetFile(record, {.path = path});
  // The key is set only when true, so its absence means false.
  if (deleted) {
    record.Child("pexa").Set("deleted", true);
  }
  (void)file_.Write(std::move(record));
}

void ThreatNetReport::Unreadable(const std::string& path, const std::string& reason) {
  ++notRead_;
  // A new reason starts at zero, so the counts add up to notRead_: two files with one reason and
  // one with another give 2 + 1 = 3.
  ++notReadByReason_[reason];
  common::JsonObject record = common::ReportRecord(common::Finding::Unreadable, host_);
  common::SetFile(record, {.path = path});
  record.Child("pexa").Set("reason", reason);
  (void)file_.Write(std::move(record));
}

void ThreatNetReport::End(ThreatNetPhase phase, std::int64_t filesExamined, std::string_view reason) {
  common::JsonObject record = common::ReportRecord(common::Finding::Summary, host_);
  common::JsonObject& pexa = record.Child("pexa");
  pexa.Set("status", StatusOf(phase));
  if (!reason.empty()) {
    pexa.Set("reason", reason);
  }
  pexa.Set("files_examined", filesExamined).Set("files_not_read", notRead_);
  common::JsonArray byReason;
  // The map is sorted by text, so the order of entries does not depend on which file failed first.
  for (const auto& [text, count] : notReadByReason_) {
    common::JsonObject entry;
    entry.Set("reason", text).Set("count", count);
    byReason.emplace_back(std::move(entry));
  }
  pexa.Set("not_read_by_reason", std::move(byReason)).Set("suspicious", found_);
  (void)file_.Write(std::move(record));
}

}  // namespace pexa::console
