#include "scanner/engine/removal.h"

#include "platform/file_attributes.h"

namespace pexa::engine {

std::optional<std::string> RemovalOutcome::InformationText() const {
  if (removedCount <= 1) {
    return std::nullopt;
  }
  return "Total Threat Removed : " + std::to_string(removedCount) + " Items";
}

std::string HistoryRecord(const std::string& name, const std::string& path, const std::string& date) {
  return name + "," + path + "," + date;
}

void PlaceBlockingFolders(const platform::DriveMap& drives, const std::string& path) {
  const std::optional<platform::DrivePath> target = drives.ToDrivePath(path);
  if (!target || target->names.empty()) {
    return;
  }
  // Made the way the driver deletes, following no link on the way: a folder swapped for a link since
  // the scan must not lead these folders, or their permission change, anywhere else.
  const platform::UniqueFd outer = platform::MakeFolderBeneath(target->root, target->names);
  if (!outer.Valid()) {
    return;  // the file is still there, or the way is not what the scan walked
  }
  // Two dots end the inner folder's name; on Windows the closing backslash keeps them part of it.
  const platform::UniqueFd inner = platform::MakeFolderIn(outer, target->names.back() + "..");
  if (inner.Valid()) {
    platform::SetHiddenReadOnly(inner);
  }
  platform::SetHiddenReadOnly(outer);
}

RemovalOutcome RemoveThreats(std::span<const ThreatRow> rows, RemovalKind kind, DriverControl& driver,
                             const std::string& date, const RowRemoved& onRemoved) {
  RemovalOutcome outcome;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const ThreatRow& threat = rows[row];
    if (!threat.checked) {
      continue;
    }
    outcome.checkedRows.push_back(row);
    if (threat.path.empty()) {
      continue;
    }
    ++outcome.removedCount;
    const bool stillThere = driver.DeleteViaDriver(threat.path, threat.identity);
    if (onRemoved) {
      onRemoved(row, stillThere);
    }
    if (kind == RemovalKind::ForceRemove) {
      PlaceBlockingFolders(driver.Drives(), threat.path);
    }
    outcome.historyRecords.push_back(HistoryRecord(threat.name, threat.path, date));
  }
  return outcome;
}

}  // namespace pexa::engine
