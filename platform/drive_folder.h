#pragma once
// Whether the folder behind a drive letter holds a drive a scan can walk: a folder that is missing, is
// a file, or is an empty folder with nothing mounted on it (the mount point of a partition that is not
// mounted) would give a scan of nothing.

#include <filesystem>
#include <string_view>

namespace pexa::platform {

enum class DriveFolderState {
  Ready,
  Missing,
  NotAFolder,
  NothingMounted,  // an empty folder that is no mount point
};

// The state of `folder` by the mounts of /proc/self/mountinfo text.
DriveFolderState CheckDriveFolder(const std::filesystem::path& folder, std::string_view mountInfo);

// Whether `folder` (absolute, normalised) is the mount point of one of the mounts.
bool IsMountPoint(std::string_view mountInfo, const std::filesystem::path& folder);

}  // namespace pexa::platform
