/*
 * Removes every threat of a finished scan and reports each result. The threats become rows for
 * RemoveThreats, which calls back with a row number and result for the REMOVED lines. Its outcome
 * then supplies the read-only drive notes, the history records to append and the threats that are
 * left, and the last two decide the return value.
 */
#include "tools/pexa-scan/threat_removal.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/escaped_field.h"
#include "common/history_log.h"
#include "common/short_date.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/removal.h"

namespace pexa::cli {
namespace {

// False when a threat is still there afterwards or the records could not be appended.
bool RemoveAll(const Options& options, const platform::DriveMap& drives,
               const std::vector<scanner::ThreatResult>& threats) {
  // Kept in the order of the threats and unchanged during the removal, because the callback looks
  // up name and path by row number.
  std::vector<scanner::ListedThreat> rows;
  rows.reserve(threats.size());
  for (const auto& threat : threats) {
    rows.emplace_back(true, threat.name, threat.path, threat.identity);
  }
  // Its end closes the device and stops and deletes the driver service, as the window's end does.
  scanner::DriverControl driver(options.programDir, drives);
  const auto outcome =
      scanner::RemoveThreats(rows, scanner::RemovalKind::Remove, driver, common::ShortDate(),
                             [&rows](std::size_t row, const scanner::DeleteResult& result) {
                               std::cout << "REMOVED\t" << common::EscapedField(rows[row].name) << "\t"
                                         << common::EscapedField(rows[row].path) << "\t";
                               if (result.stillThere) {
                                 std::cout << "still there\t" << common::EscapedField(result.reason) << "\n";
                               } else {
                                 std::cout << "gone\n";
                               }
                             });
  // Puts the REMOVED lines out before the notes that follow on standard error.
  std::cout.flush();
  for (const std::string& drive : outcome.readOnlyDrives) {
    std::cerr << drive << "\n";
  }
  // Appending can fall short in two ways, by returning the records it left out or by throwing.
  // Either one gives false, even when every file is gone.
  try {
    const auto leftOut = common::AppendHistory(options.programDir, outcome.historyRecords);
    if (!leftOut.empty()) {
      std::cerr << common::LeftOutText(leftOut) << "\n";
      return false;
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return false;
  }
  return outcome.notRemoved.empty();
}

}  // namespace

bool RemoveAllFound(const Options& options, const platform::DriveMap& drives,
                    const scanner::JobState& state) {
  const std::vector<scanner::ThreatResult> threats = state.ThreatResults();
  // With no threats the driver control is never constructed and the history is not touched.
  return threats.empty() || RemoveAll(options, drives, threats);
}

}  // namespace pexa::cli
