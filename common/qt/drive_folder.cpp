/*
 * Moves C to the front of the mapped letters, keeps the others in their order, and returns the
 * target of the first fixed or removable drive, or nothing.
 */
#include "common/qt/drive_folder.h"

#include <algorithm>
#include <vector>

namespace pexa::qt {

std::optional<std::filesystem::path> WindowsDriveFolder(const platform::DriveMap& drives) {
  std::vector<char> letters = drives.Letters();
  std::stable_partition(letters.begin(), letters.end(), [](char letter) { return letter == 'C'; });
  for (const char letter : letters) {
    const platform::DriveType type = drives.TypeOf(letter);
    if (type == platform::DriveType::Fixed || type == platform::DriveType::Removable) {
      return drives.Target(letter);
    }
  }
  return std::nullopt;
}

}  // namespace pexa::qt
