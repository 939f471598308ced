#pragma once
// Threat removal ("Remove" and "Force Remove") over the list of threats a scan found. Each chosen
// threat's file goes through the force-delete driver. Only a file that is gone afterwards counts as
// removed, gets a history record and leaves the list; a threat whose file is still there stays, with the
// reason the driver gave, so that a failure is never reported as success. The front ends tell the user:
// each threat's status as it is handled, then the count and the failure, then they drop the threats
// that left the list and append the history records.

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

// A threat of the list, and whether the user chose it for removal.
struct ListedThreat {
  ListedThreat(bool isChosen, std::string threatName, std::string threatPath,
               std::optional<platform::FileIdentity> fileIdentity = std::nullopt)
      : chosen(isChosen), name(std::move(threatName)), path(std::move(threatPath)), identity(fileIdentity) {}

  bool chosen = true;
  std::string name;
  std::string path;  // Windows form
  // The file the scan found at the path; only that file is deleted. Unknown for threats the scan did not
  // find: then whatever file stands at the path goes.
  std::optional<platform::FileIdentity> identity;
};

enum class RemovalKind {
  Remove,
  // Also puts a hidden, read-only folder where each file was, so the same file cannot come back there.
  ForceRemove,
};

// A chosen threat whose file is still there after the driver's attempt.
struct NotRemoved {
  std::size_t threat;  // its place in the list
  std::string reason;
};

struct RemovalOutcome {
  std::size_t removedCount = 0;  // files that are gone
  // The chosen threats that leave the list (their file is gone, or they had no path), as places in the
  // list in ascending order.
  std::vector<std::size_t> removed;
  // The chosen threats whose file is still there, in list order; they stay in the list, chosen.
  std::vector<NotRemoved> notRemoved;
  // "C: is mounted read-only: ..." for each drive of a chosen threat that is mounted read-only.
  std::vector<std::string> readOnlyDrives;
  // One record per removed file, in list order; for AppendHistory.
  std::vector<std::string> historyRecords;

  // Why threats could not be removed: how many, the driver's reasons, then the read-only drives; nothing
  // when every chosen threat is gone.
  [[nodiscard]] std::optional<std::string> FailureText() const;
};

// Called once a chosen threat's file went through the driver: its place in the list and what became of
// the file (see DriverControl::DeleteViaDriver). A front end shows the threat's status here.
using ThreatHandled = std::function<void(std::size_t threat, const DeleteResult& result)>;

// Removes the chosen threats' files; a chosen threat with an empty path only leaves the list. `date` is
// today's short date, one for the whole action.
RemovalOutcome RemoveThreats(std::span<const ListedThreat> threats, RemovalKind kind, DriverControl& driver,
                             const std::string& date, const ThreatHandled& onHandled = {});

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
