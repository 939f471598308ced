/*
 * Judges folders offered as drives by what they hold on disk and by a mount table passed in as
 * text, so that nothing has to be mounted for the test.
 */
#include "platform/drive_folder.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

TEST(CheckDriveFolder, OnlyAFolderThatHoldsSomethingOrIsMountedOnIsADrive) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"filled/Windows", "empty", "mounted-empty"});
  test::WriteFile(dir / "image.img", "an image file given as a drive");
  std::filesystem::create_directory_symlink(dir / "filled", dir / "link");
  // A file system with nothing on it yet is mounted on mounted-empty; nothing is mounted on empty.
  const std::string mountInfo =
      "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
      "40 22 8:2 / " +
      (dir / "mounted-empty").string() + " rw - ntfs3 /dev/sda2 rw\n";
  // On disk empty and mounted-empty look alike, so only the mount table can tell them apart.
  const struct {
    const char* folder;
    DriveFolderState state;
  } cases[] = {
      {"filled", DriveFolderState::Ready},        {"link", DriveFolderState::Ready},
      {"mounted-empty", DriveFolderState::Ready}, {"empty", DriveFolderState::NothingMounted},
      {"missing", DriveFolderState::Missing},     {"image.img", DriveFolderState::NotAFolder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckDriveFolder(dir / c.folder, mountInfo), c.state) << c.folder;
  }
  EXPECT_TRUE(IsMountPoint(mountInfo, "/"));
  // The table lists the root above this folder, yet only a mount on the folder itself counts.
  EXPECT_FALSE(IsMountPoint(mountInfo, dir / "empty"));
}

}  // namespace
}  // namespace pexa::platform
