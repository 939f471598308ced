#pragma once
// Where the desktop programs' file dialogs start: on a Windows drive, since the lists they fill hold
// Windows paths only.

#include <filesystem>
#include <optional>

#include "platform/drive_map.h"

namespace pexa::qt {

// The folder of C: where it is a fixed drive, else of the first fixed or removable drive (never the
// host's own root, which the map shows as a network drive); none without such a drive.
std::optional<std::filesystem::path> WindowsDriveFolder(const platform::DriveMap& drives);

}  // namespace pexa::qt
