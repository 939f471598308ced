#pragma once
// The report of a Threat Net run (see common/report_record.h for the frame every record has): each
// suspicious file as it is found ("pexa.deleted" for a module whose file was removed after its process
// loaded it), each file that could not be opened, and the summary that ends the report: how the run
// ended, the files examined and those not read, by reason. The host is the machine's name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/report_file.h"
#include "console/engine/threat_net.h"

namespace pexa::console {

class ThreatNetReport {
 public:
  explicit ThreatNetReport(common::ReportFile file);

  void Found(const std::string& path, bool deleted);
  void Unreadable(const std::string& path, const std::string& reason);
  // The last record. `reason` says why a run failed or ended early.
  void End(ThreatNetPhase phase, std::int64_t filesExamined, std::string_view reason = {});
  [[nodiscard]] const std::optional<common::Error>& Failure() const { return file_.Failure(); }

 private:
  common::ReportFile file_;
  std::string host_;
  std::size_t found_ = 0;
  std::size_t notRead_ = 0;
  std::map<std::string, int> notReadByReason_;
};

}  // namespace pexa::console
