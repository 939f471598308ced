/*
 * Turns what a scan found into JSON records and appends them to a report file: one per finding,
 * then a summary. The builder functions only shape data, while the report object holds the
 * optional file and the host name stamped on each record. The owner adds each take of results as
 * it comes and ends with the summary; that order is the caller's to keep, as nothing here checks
 * it.
 */
#include "scanner/engine/scan_report.h"

#include "common/report_record.h"
#include "platform/process.h"

namespace pexa::scanner {
namespace {

using common::Finding;
using common::JsonArray;
using common::JsonObject;

JsonObject Described(const CoveredTarget& covered) {
  JsonObject drive;
  // The braces build the drive name from two characters, so letter 'C' gives "C:". Parentheses
  // would pick the count-and-character constructor and give 67 colons.
  drive.Set("target", covered.target)
      .Set("drive", std::string{covered.letter, ':'})
      .Set("folder", covered.folder.string())
      .Set("file_system", covered.fsType)
      .Set("read_only", covered.readOnly);
  return drive;
}

JsonObject Described(const Uncovered& gap) {
  JsonObject drive;
  drive.Set("name", gap.name);
  // The key is left out rather than written empty, so a reader of the report must treat it as
  // optional.
  if (!gap.folder.empty()) {
    drive.Set("folder", gap.folder.string());
  }
  drive.Set("reason", gap.reason).Set("advice", gap.advice).Set("asked", gap.asked);
  return drive;
}

}  // namespace

JsonObject ThreatRecord(const ThreatResult& threat, std::string_view host) {
  JsonObject record = common::ReportRecord(Finding::Threat, host);
  common::SetFile(record, {.path = threat.path, .size = threat.size, .md5 = threat.digest});
  record.Child("rule").Set("name", threat.name);
  return record;
}

JsonObject SuspiciousRecord(const std::string& path, std::string_view host) {
  JsonObject record = common::ReportRecord(Finding::Suspicious, host);
  common::SetFile(record, {.path = path});
  return record;
}

JsonObject UnreadableRecord(const UnreadableEntry& entry, std::string_view host) {
  JsonObject record = common::ReportRecord(Finding::Unreadable, host);
  common::SetFile(record, {.path = entry.path, .folder = entry.folder});
  record.Child("pexa").Set("reason", entry.reason);
  return record;
}

JsonObject SummaryRecord(const ScanSummary& summary, ScanStatus status, std::string_view host,
                         std::string_view reason) {
  JsonObject record = common::ReportRecord(Finding::Summary, host);
  // Held by reference, so that each field set below lands inside the record that is returned.
  JsonObject& pexa = record.Child("pexa");
  pexa.Set("status", ScanStatusName(status));
  if (!summary.verdict.empty()) {  // a run refused before its scan has none
    pexa.Set("verdict", summary.verdict);
  }
  if (!reason.empty()) {
    pexa.Set("reason", reason);
  }
  pexa.Set("files_examined", summary.filesExamined).Set("files_not_read", summary.notRead);
  // Set even when it stays empty, unlike the verdict and the reason above: a scan that read
  // everything reports an empty list.
  JsonArray byReason;
  for (const auto& [text, count] : summary.notReadByReason) {
    JsonObject entry;
    entry.Set("reason", text).Set("count", count);
    byReason.emplace_back(std::move(entry));
  }
  pexa.Set("not_read_by_reason", std::move(byReason));
  pexa.Set("threats", summary.threats).Set("suspicious", summary.suspicious);
  JsonArray scanned;
  for (const CoveredTarget& covered : summary.scanned) {
    scanned.emplace_back(Described(covered));
  }
  JsonArray notScanned;
  for (const Uncovered& gap : summary.notScanned) {
    notScanned.emplace_back(Described(gap));
  }
  pexa.Child("drives").Set("scanned", std::move(scanned)).Set("not_scanned", std::move(notScanned));
  return record;
}

// A failed write does not stop the loops, and its result is dropped here; the owner learns of it
// from ScanReport::Failure.
void WriteResults(common::ReportFile& report, const NewResults& found, std::string_view host) {
  for (const ThreatResult& threat : found.threats) {
    (void)report.Write(ThreatRecord(threat, host));
  }
  for (const std::string& path : found.suspicious) {
    (void)report.Write(SuspiciousRecord(path, host));
  }
  for (const UnreadableEntry& entry : found.unreadable) {
    (void)report.Write(UnreadableRecord(entry, host));
  }
}

// The machine's name is looked up once, here, so all records of one report carry the same host.
ScanReport::ScanReport(common::ReportFile file) : ScanReport(std::move(file), platform::MachineName()) {}

ScanReport::ScanReport(common::ReportFile file, std::string host)
    : file_(std::move(file)), host_(std::move(host)) {}

void ScanReport::Add(const NewResults& found) {
  if (file_) {
    WriteResults(*file_, found, host_);
  }
}

void ScanReport::End(const ScanSummary& summary, ScanStatus status, std::string_view reason) {
  if (file_) {
    (void)file_->Write(SummaryRecord(summary, status, host_, reason));
  }
}

// Without a file there is nothing to fail, so a scan that asked for no report gets no error.
std::optional<common::Error> ScanReport::Failure() const {
  return file_ ? file_->Failure() : std::nullopt;
}

}  // namespace pexa::scanner
