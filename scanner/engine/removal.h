#pragma once
// Threat removal ("Remove" and "Force Remove") over the rows of the scan results list. Each checked
// row's file goes through the force-delete driver. Only a file that is gone afterwards counts as
// removed, gets a history record and leaves the list; a row whose file is still there stays, with the
// reason the driver gave, so that a failure is never shown as success. The window shows the outcome:
// statuses as rows are handled, the information box, the failure message, then the removed rows'
// deletion and the history append.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/hibernation.h"

namespace pexa::scanner {

inline constexpr const char* kRemovedStatus = "Successfully Removed";
inline constexpr const char* kNotRemovedStatus = "Not Removed";
inline constexpr const char* kRemovalBoxTitle = "Information";
// The box that says which threats stayed: a warning, titled as one.
inline constexpr const char* kRemovalFailureBoxTitle = "Warning";

struct ThreatRow {
  ThreatRow(bool isChecked, std::string threatName, std::string threatPath,
            std::optional<platform::FileIdentity> fileIdentity = std::nullopt)
      : checked(isChecked),
        name(std::move(threatName)),
        path(std::move(threatPath)),
        identity(fileIdentity) {}

  bool checked = true;
  std::string name;  // "Threat Name"
  std::string path;  // "Path"
  // The file the scan found at the path; only that file is deleted. Unknown for rows the scan did not
  // make: then whatever file stands at the path goes.
  std::optional<platform::FileIdentity> identity;
};

enum class RemovalKind {
  Remove,
  // Also puts a hidden, read-only folder where each file was, so the same file cannot come back there.
  ForceRemove,
};

// A checked row whose file is still there after the driver's attempt.
struct NotRemoved {
  std::size_t row;
  std::string reason;
};

struct RemovalOutcome {
  std::size_t removedCount = 0;
  // The checked rows that leave the list (their file is gone, or they had no path), in ascending
  // order; the window deletes them from the last to the first.
  std::vector<std::size_t> removedRows;
  // The checked rows whose file is still there, in row order; they stay in the list, checked.
  std::vector<NotRemoved> notRemoved;
  // "C: is mounted read-only: ..." for each drive of a checked row that is mounted read-only.
  std::vector<std::string> readOnlyDrives;
  // One record per removed row, in row order; for AppendHistory.
  std::vector<std::string> historyRecords;

  // "Total Threat Removed : N Items" when more than one row was removed; nothing otherwise.
  [[nodiscard]] std::optional<std::string> InformationText() const;
  // How many threats could not be removed and why, then the read-only drives; nothing when every
  // checked threat is gone.
  [[nodiscard]] std::optional<std::string> FailureText() const;
};

// Called once a checked row's file went through the driver: the row's index and what became of the
// file (see DriverControl::DeleteViaDriver). The window sets the row's status here.
using RowRemoved = std::function<void(std::size_t row, const DeleteResult& result)>;

// Removes the checked rows' files; a checked row with an empty path is only deleted from the list.
// `date` is today's short date, one for the whole action.
RemovalOutcome RemoveThreats(std::span<const ThreatRow> rows, RemovalKind kind, DriverControl& driver,
                             const std::string& date, const RowRemoved& onRemoved = {});

// What the user is told before removing from a drive mounted read-only, by what its hibernation file
// says: ntfs-3g mounts a Windows that saved its session (hibernated, or shut down with Fast Startup)
// read-only and refuses to mount it read-write, so that is suggested only when no session is saved.
std::string ReadOnlyDriveText(char letter, SavedSession session);

// A his.log record: name, path and date joined by commas.
std::string HistoryRecord(const std::string& name, const std::string& path, const std::string& date);

// The folders "Force Remove" leaves at a removed file's Windows-form path P with file name N: a folder
// P holding a folder "N..", both hidden and read-only. Failures are ignored: when the file is still
// there, or a symbolic link stands where a folder on the way was, nothing is made or changed.
void PlaceBlockingFolders(const platform::DriveMap& drives, const std::string& path);

}  // namespace pexa::scanner
