#include "scanner/engine/removal.h"

#include "platform/file_attributes.h"

namespace pexa::engine {
namespace {

void MakeFolder(const platform::DriveMap& drives, const std::string& windowsPath) {
  if (const auto native = drives.ToNative(windowsPath)) {
    std::error_code ignored;
    std::filesystem::create_directory(*native, ignored);
  }
}

void MakeHiddenReadOnly(const platform::DriveMap& drives, const std::string& windowsPath) {
  if (const auto native = drives.ToNative(windowsPath)) {
    platform::SetHiddenReadOnly(*native);
  }
}

}  // namespace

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
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  // Two dots end the inner folder's name; the closing backslash keeps them part of it on Windows.
  const std::string inner = path + "\\" + name + "..\\";
  MakeFolder(drives, path);
  MakeFolder(drives, inner);
  MakeHiddenReadOnly(drives, inner);
  MakeHiddenReadOnly(drives, path);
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
