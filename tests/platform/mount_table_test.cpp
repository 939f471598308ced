/*
 * Checks how a folder's drive type is found: the mount that holds a path, the type that follows
 * from its file system, and whether its device is removable. The first three tests work on a fixed
 * mount table, plain names and a made-up sysfs tree, so they give the same result on any machine.
 * The last one asks the running system.
 */
#include "platform/mount_table.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

constexpr const char* kMountInfo =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "30 22 0:25 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
    "31 22 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
    "32 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "33 22 0:40 / /mnt/share rw - cifs //server/share rw\n"
    "34 22 0:41 / /mnt/nfs rw master:3 - nfs4 server:/export rw\n"
    "35 22 0:42 / /mnt/with\\040blank rw - ext4 /dev/vdb1 rw\n"
    "36 30 0:26 / /tmp rw - ext4 /dev/vdc1 rw\n";  // stacked over the tmpfs

TEST(FindMount, LongestMountPointAndStackedMounts) {
  const struct {
    const char* path;
    const char* mountPoint;
    const char* fsType;
  } cases[] = {
      {"/home/user", "/", "ext4"},    {"/media/stick/dir", "/media/stick", "vfat"},
      {"/media/sticky", "/", "ext4"}, {"/mnt/with blank/x", "/mnt/with blank", "ext4"},
      {"/tmp/x", "/tmp", "ext4"},     {"/mnt/nfs", "/mnt/nfs", "nfs4"},
  };
  // "/media/sticky" begins with the text "/media/stick" but is another folder, so it falls back to
  // "/". For "/tmp/x" two mounts share the mount point, and the later one, ext4, hides the tmpfs.
  // The blank in "/mnt/with blank" is written \040 in the table and must be decoded before
  // comparing.
  for (const auto& c : cases) {
    const auto mount = FindMount(kMountInfo, c.path);
    ASSERT_TRUE(mount) << c.path;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(mount->fsType, c.fsType) << c.path;
  }
}

TEST(ClassifyMount, EveryKindOfDrive) {
  const struct {
    const char* fsType;
    bool removable;
    DriveType type;
  } cases[] = {
      {"ext4", false, DriveType::Fixed},        {"vfat", true, DriveType::Removable},
      {"iso9660", false, DriveType::CdRom},     {"udf", true, DriveType::CdRom},
      {"cifs", false, DriveType::Remote},       {"nfs4", false, DriveType::Remote},
      {"fuse.sshfs", false, DriveType::Remote}, {"9p", false, DriveType::Remote},
      {"tmpfs", false, DriveType::RamDisk},     {"ramfs", false, DriveType::RamDisk},
      {"overlay", false, DriveType::Fixed},
  };
  // The removable flag matters only for some file systems: it makes vfat Removable, while udf
  // stays CdRom with it set.
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyMount(c.fsType, c.removable), c.type) << c.fsType;
  }
}

TEST(BlockDeviceRemovable, PartitionsAskTheirWholeDisk) {
  test::TempDir sys;
  test::WriteFile(sys / "devices/sdb/removable", "1\n");
  test::MakeFolders(sys.Path(), {"devices/sdb/sdb1", "class"});
  test::WriteFile(sys / "devices/vda/removable", "0\n");
  test::MakeFolders(sys.Path(), {"devices/vda/vda1"});
  // As in sysfs, the class folder holds links into the device tree. The partition sdb1 has no
  // "removable" file of its own; the answer is in the folder of its disk, one level above the
  // link's target.
  std::filesystem::create_directory_symlink(sys / "devices/sdb/sdb1", sys / "class/sdb1");
  std::filesystem::create_directory_symlink(sys / "devices/sdb", sys / "class/sdb");
  std::filesystem::create_directory_symlink(sys / "devices/vda/vda1", sys / "class/vda1");
  EXPECT_TRUE(BlockDeviceRemovable("/dev/sdb1", sys / "class"));
  EXPECT_TRUE(BlockDeviceRemovable("/dev/sdb", sys / "class"));
  EXPECT_FALSE(BlockDeviceRemovable("/dev/vda1", sys / "class"));
  // Neither a source that is no /dev path nor a device without a class entry counts as removable.
  EXPECT_FALSE(BlockDeviceRemovable("tmpfs", sys / "class"));
  EXPECT_FALSE(BlockDeviceRemovable("/dev/none", sys / "class"));
}

TEST(DriveTypeOfFolder, RealFoldersOfThisMachine) {
  test::TempDir dir;
  EXPECT_EQ(DriveTypeOfFolder(dir / "missing"), DriveType::NoRootDir);
  EXPECT_EQ(DriveTypeOfFolder("/proc"), DriveType::Fixed);  // proc is no drive kind of its own
  EXPECT_EQ(DriveTypeOfFolder("/dev/shm"), DriveType::RamDisk);
}

}  // namespace
}  // namespace pexa::platform
