/*
 * Deletes the chosen threats' files through the driver and sorts the results into an outcome from
 * which the failure message is built. RemoveThreats first notes the read-only drives, then opens
 * the driver with the paths to delete, goes through the list in order and closes the driver at the
 * end. A file that is gone yields a history record and, for a forced removal, blocking folders at
 * its path; one still there yields the driver's reason. FailureText later joins those reasons with
 * the notes gathered at the start.
 */
#include "scanner/engine/removal.h"

#include <algorithm>

#include "platform/file_attributes.h"
#include "platform/mount_table.h"
#include "platform/windows_path.h"

namespace pexa::scanner {
namespace {

// The notes for the drives of the chosen threats whose folder is mounted read-only, each drive once.
std::vector<std::string> ReadOnlyDrivesOf(std::span<const ListedThreat> threats,
                                          const platform::DriveMap& drives) {
  std::vector<std::string> notes;
  std::string looked;
  for (const ListedThreat& threat : threats) {
    if (!threat.chosen || threat.path.size() < 2 || threat.path[1] != ':') {
      continue;
    }
    const char letter = platform::AsciiUpper(threat.path[0]);
    if (looked.find(letter) != std::string::npos) {
      continue;
    }
    // Recorded before the mount is checked, so a writable drive is looked at once too. The
    // upper-casing above makes "c:" and "C:" the same drive.
    looked += letter;
    if (const auto target = drives.Target(letter); target && platform::MountedReadOnly(*target)) {
      notes.push_back(ReadOnlyDriveText(letter, ReadSavedSession(drives, letter)));
    }
  }
  return notes;
}

}  // namespace

// The read-only notes are filled in even when every file went, so an empty notRemoved has to
// return first or a full success would read as a failure.
std::optional<std::string> RemovalOutcome::FailureText() const {
  if (notRemoved.empty()) {
    return std::nullopt;
  }
  std::string text =
      std::to_string(notRemoved.size()) +
      (notRemoved.size() == 1 ? " threat could not be removed: " : " threats could not be removed: ");
  std::vector<std::string> reasons;
  for (const NotRemoved& threat : notRemoved) {
    // The count covers every threat left, but equal reasons are named once, in the order first
    // met: three threats with reasons A, B and A give "3 threats could not be removed: A; B."
    if (std::find(reasons.begin(), reasons.end(), threat.reason) == reasons.end()) {
      reasons.push_back(threat.reason);
    }
  }
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    text += (i == 0 ? "" : "; ") + reasons[i];
  }
  text += '.';
  for (const std::string& drive : readOnlyDrives) {
    text += "\n\n" + drive;
  }
  return text;
}

std::string ReadOnlyDriveText(char letter, SavedSession session) {
  const std::string drive = std::string{letter, ':'} + " is mounted read-only";
  constexpr const char* kEndTheSession =
      ": to remove threats, start Windows and restart it (a restart does not use Fast Startup), or shut it "
      "down with Fast Startup turned off, then scan again";
  switch (session) {
    case SavedSession::Saved:
      return drive +
             ": Windows is hibernated or was shut down with Fast Startup (hiberfil.sys holds its "
             "saved session), so the drive cannot be written" +
             kEndTheSession;
    case SavedSession::Resuming:
      return drive +
             ": Windows was restoring its saved session (hiberfil.sys) when it stopped, so the drive "
             "cannot be written" +
             kEndTheSession;
    case SavedSession::Cleared:
    case SavedSession::NoFile:
      return drive +
             ", and Windows has no saved session on it: mount it read-write (in the file manager, or "
             "with pexa-scan --mount-rw) to remove threats";
    // Leaves the switch for the text at the end, which covers both possibilities because the
    // session could not be determined.
    case SavedSession::Unknown:
      break;
  }
  return drive +
         " and its hiberfil.sys cannot be read: if Windows is hibernated or was shut down with Fast "
         "Startup" +
         kEndTheSession + "; otherwise mount it read-write to remove threats";
}

std::string HistoryRecord(const std::string& name, const std::string& path, const std::string& date) {
  return name + "," + path + "," + date;
}

void PlaceBlockingFolders(const platform::DriveMap& drives, const std::string& path) {
  const std::optional<platform::DrivePath> target = drives.ToDrivePath(path);
  // No names means the path is the drive's root, where there is no file name to make a folder
  // from.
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
  // Done last, since a folder made read-only first could refuse the inner one. The outer folder is
  // hidden and protected even when the inner one could not be made.
  platform::SetHiddenReadOnly(outer);
}

// Places in the outcome index the caller's list, so the list must stay unchanged until they have
// been used. Going through it in order keeps them ascending.
RemovalOutcome RemoveThreats(std::span<const ListedThreat> threats, RemovalKind kind, DriverControl& driver,
                             const std::string& date, const ThreatHandled& onHandled) {
  RemovalOutcome outcome;
  outcome.readOnlyDrives = ReadOnlyDrivesOf(threats, driver.Drives());
  // One helper, and so one question to the administrator, for exactly the files of this removal.
  std::vector<std::string> paths;
  for (const ListedThreat& threat : threats) {
    if (threat.chosen && !threat.path.empty()) {
      paths.push_back(threat.path);
    }
  }
  if (!paths.empty()) {
    driver.DriverOpen(paths);
  }
  for (std::size_t place = 0; place < threats.size(); ++place) {
    const ListedThreat& threat = threats[place];
    if (!threat.chosen) {
      continue;
    }
    // Nothing was deleted here, so there is no callback, count or history record. With three
    // chosen threats, one without a path and both files gone, removed holds three places while
    // removedCount is 2.
    if (threat.path.empty()) {
      outcome.removed.push_back(place);
      continue;
    }
    const DeleteResult result = driver.DeleteViaDriver(threat.path, threat.identity);
    if (onHandled) {
      onHandled(place, result);
    }
    if (result.stillThere) {
      outcome.notRemoved.push_back({place, result.reason});
      continue;
    }
    ++outcome.removedCount;
    outcome.removed.push_back(place);
    // Reached only once the driver reports the file gone, because the blocking folder takes the
    // file's own name.
    if (kind == RemovalKind::ForceRemove) {
      PlaceBlockingFolders(driver.Drives(), threat.path);
    }
    outcome.historyRecords.push_back(HistoryRecord(threat.name, threat.path, date));
  }
  // Mirrors the condition for opening: a driver that was not opened is not closed.
  if (!paths.empty()) {
    driver.DriverClose();
  }
  return outcome;
}

}  // namespace pexa::scanner
