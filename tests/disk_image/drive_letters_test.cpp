// The letters Windows would give an image's partitions.

#include "common/disk_image/drive_letters.h"

#include <gtest/gtest.h>

namespace pexa {
namespace {

using disk_image::FileSystemKind;
using disk_image::Partition;

TEST(DriveLettersTest, WindowsIsCAndTheOthersFollowFromD) {
  constexpr FileSystemKind kNone = FileSystemKind::None;
  constexpr FileSystemKind kNtfs = FileSystemKind::Ntfs;
  constexpr FileSystemKind kFat = FileSystemKind::Fat32;
  // One row is one disk, and each string holds one character per partition. In the GPT layout row
  // the third partition holds Windows and becomes C, the second has no file system and shows '-',
  // and the rest take D, E and F in order: "D-CEF".
  const struct {
    const char* name;
    std::vector<FileSystemKind> kinds;
    // May be shorter than kinds, or empty: a missing entry counts as false.
    std::vector<bool> bitlocker;  // beside kinds
    // Must be as long as kinds, because the callback below indexes it unchecked.
    std::vector<bool> windows;    // which partitions hold a Windows folder
    std::string letters;          // '-' for none
  } cases[] = {
      {"the GPT layout", {kFat, kNone, kNtfs, kNtfs, kNtfs}, {}, {false, false, true, false, false}, "D-CEF"},
      {"Windows first", {kNtfs, kNtfs}, {}, {true, false}, "CD"},
      {"no Windows", {kNtfs, kFat}, {}, {false, false}, "DE"},
      {"two holding Windows: the first is C:", {kNtfs, kNtfs}, {}, {true, true}, "CD"},
      {"a locked BitLocker partition keeps its letter", {kNone, kNtfs}, {true, false}, {false, true}, "DC"},
      {"unreadable partitions get none", {kNone, kNone, kNtfs}, {}, {false, false, false}, "--D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Partition> partitions(c.kinds.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) {
      partitions[i].index = static_cast<int>(i) + 1;
      partitions[i].fileSystem = c.kinds[i];
      partitions[i].bitlocker = i < c.bitlocker.size() && c.bitlocker[i];
      // No case expects Q, so a partition that AssignDriveLetters leaves untouched fails the
      // comparison.
      partitions[i].letter = 'Q';  // overwritten
    }
    disk_image::AssignDriveLetters(partitions, [&](std::size_t i) { return bool(c.windows[i]); });
    std::string letters;
    for (const Partition& p : partitions) {
      letters += p.letter == 0 ? '-' : p.letter;
    }
    EXPECT_EQ(letters, c.letters);
  }
}

}  // namespace
}  // namespace pexa
