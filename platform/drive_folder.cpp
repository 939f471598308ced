/*
 * Judges whether a drive's folder can be scanned, by resolving it, looking it up among the mounts
 * and, failing that, checking whether it has entries.
 */
#include "platform/drive_folder.h"

#include <algorithm>
#include <system_error>

#include "platform/directory.h"
#include "platform/mount_table.h"

namespace pexa::platform {
namespace fs = std::filesystem;

bool IsMountPoint(std::string_view mountInfo, const fs::path& folder) {
  return std::ranges::any_of(ParseMounts(mountInfo), [&folder](const MountEntry& mount) {
    return fs::path(mount.mountPoint) == folder;
  });
}

DriveFolderState CheckDriveFolder(const fs::path& folder, std::string_view mountInfo) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) {
    return DriveFolderState::Missing;
  }
  if (!fs::is_directory(real, ec)) {
    return DriveFolderState::NotAFolder;
  }
  // Tested before emptiness, so a mounted drive without files is still Ready.
  if (IsMountPoint(mountInfo, real)) {
    return DriveFolderState::Ready;
  }
  bool empty = true;
  const bool listed = ListDirectory(real, [&empty](const DirEntry& entry) {
    // The dots leave `empty` true and the listing going; the first real entry clears it and stops
    // the listing.
    empty = entry.nativeName == "." || entry.nativeName == "..";
    return empty;
  });
  // A folder that cannot be listed is left to the walk, which names it as unreadable.
  return listed && empty ? DriveFolderState::NothingMounted : DriveFolderState::Ready;
}

}  // namespace pexa::platform
