#pragma once
// The records of a scan's report (see common/report_record.h for the frame every record has): a
// threat ("rule.name" its name, "file.hash.md5" and "file.size" as the scan read it), a suspicious file,
// a file or folder that could not be read ("pexa.reason"), and the summary that ends the report, with
// the facts of the scan's own summary.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "common/report_file.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_session.h"
#include "scanner/engine/scan_summary.h"

namespace pexa::scanner {

common::JsonObject ThreatRecord(const ThreatResult& threat, std::string_view host);
common::JsonObject SuspiciousRecord(const std::string& path, std::string_view host);
common::JsonObject UnreadableRecord(const UnreadableEntry& entry, std::string_view host);

// "pexa.status", "pexa.verdict" (when there is one), "pexa.files_examined", "pexa.files_not_read",
// "pexa.not_read_by_reason"
// ([{reason, count}]), "pexa.threats", "pexa.suspicious", "pexa.drives.scanned" ([{target, drive,
// folder, file_system, read_only}]) and "pexa.drives.not_scanned" ([{name, folder, reason, advice,
// asked}]); `reason`, when given, says why the scan failed or never began ("pexa.reason").
common::JsonObject SummaryRecord(const ScanSummary& summary, ScanStatus status, std::string_view host,
                                 std::string_view reason = {});

// The results a take found, in the order threats, suspicious files, what could not be read.
void WriteResults(common::ReportFile& report, const NewResults& found, std::string_view host);

// The report of one scan, when one was asked for (else it writes nothing): the results as they are
// taken, then the summary. The host is what the scan reads: the machine (its name, by default), or a
// disk image (its file name).
class ScanReport {
 public:
  ScanReport() = default;
  explicit ScanReport(common::ReportFile file);
  ScanReport(common::ReportFile file, std::string host);

  void Add(const NewResults& found);
  void End(const ScanSummary& summary, ScanStatus status, std::string_view reason = {});
  // Why the report is not whole, when a write failed.
  [[nodiscard]] std::optional<common::Error> Failure() const;

 private:
  std::optional<common::ReportFile> file_;
  std::string host_;
};

}  // namespace pexa::scanner
