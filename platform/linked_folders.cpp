/*
 * Pairs each linked folder's real location with its Windows form once, at construction, so that
 * later lookups only compare paths in memory and never touch the disk.
 */
#include "platform/linked_folders.h"

#include <iterator>
#include <system_error>

#include "platform/native_path.h"
#include "platform/windows_path.h"

namespace pexa::platform {

namespace fs = std::filesystem;

LinkedFolders::LinkedFolders(const DriveMap& drives, const std::vector<std::string>& windowsFolders) {
  for (const std::string& folder : windowsFolders) {
    const std::optional<DrivePath> drive = drives.ToDrivePath(folder);
    const std::optional<ResolvedPath> resolved = drives.Resolve(folder);
    std::error_code ec;
    if (!drive || !resolved) {
      continue;
    }
    fs::path target = fs::canonical(resolved->native, ec);
    // The canonical path has its links resolved, so a folder that is really on the drive still
    // lies below the drive's root and is dropped here.
    if (!ec && fs::is_directory(target, ec) && !RelativeBelow(target, drive->root)) {
      links_.push_back({std::move(target), resolved->windows});
    }
  }
}

std::optional<std::string> LinkedFolders::ToWindows(const fs::path& native) const {
  const Link* best = nullptr;
  std::optional<fs::path> bestRest;
  for (const Link& link : links_) {
    // Depth is counted in path components, not characters: "/home/a/Music" counts four with the
    // root. A tie is skipped, which lets the earlier folder win.
    if ((best != nullptr) && std::distance(link.target.begin(), link.target.end()) <=
                                 std::distance(best->target.begin(), best->target.end())) {
      continue;
    }
    if (std::optional<fs::path> rest = RelativeBelow(native, link.target)) {
      best = &link;
      bestRest = std::move(rest);
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  std::string windows = best->windows;
  for (const fs::path& component : *bestRest) {
    if (component.native().starts_with('.')) {
      return std::nullopt;
    }
    windows += '\\';
    windows += NativeNameToWindows(component.string());
  }
  return windows;
}

}  // namespace pexa::platform
