/*
 * Exercises the map between Windows drive letters and host folders: how it is built, and how paths
 * are translated both ways. The fixture lays out a folder tree and a dosdevices folder of links,
 * builds a map from them, and the path tests query that map. Other tests build maps from a mount
 * table in text, from letter pairs or from the environment. The environment belongs to the whole
 * process, so a test that sets a variable unsets it before it ends.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

class DriveMapTest : public testing::Test {
 protected:
  void SetUp() override {
    // No drive covers nested, so a path below it has no Windows name.
    test::MakeFolders(dir_.Path(),
                      {"c/Windows/System32/drivers", "c/Program Files", "d/Data", "nested/inner"});
    test::WriteFile(dir_ / "c/Windows/System32/drivers/Evil.SYS", "MZ");
    // A host name may hold a backslash, which would separate two names in a Windows path. The map
    // therefore writes it as other bytes on the Windows side and turns those back on the way to
    // the host.
    test::WriteFile(dir_ / "c/Windows/back\\slash.dll", "MZ");
    // E: lies inside C:'s folder tree; the longer target wins when mapping back.
    map_ = DriveMap::FromDosDevices(test::MakeDosDevices(
        dir_ / "dosdevices", {{'c', dir_ / "c"}, {'d', dir_ / "d"}, {'e', dir_ / "c/Program Files"}}));
    // Entries that are not drives are ignored.
    std::filesystem::create_directory_symlink(dir_ / "d", dir_ / "dosdevices/c::");
    // This link and the one before it are made after map_ is built, so only tests that read the
    // folder again meet them. This one is named like a drive, but its target does not exist, so F
    // is not listed.
    std::filesystem::create_directory_symlink(dir_ / "missing", dir_ / "dosdevices/f:");
  }

  test::TempDir dir_;
  DriveMap map_ = DriveMap::RootOnly();
};

TEST_F(DriveMapTest, LettersOfTheDosDevicesFolder) {
  const auto map = DriveMap::FromDosDevices(dir_ / "dosdevices");
  EXPECT_EQ(map.Letters(), (std::vector<char>{'C', 'D', 'E'}));
  EXPECT_EQ(DriveMap::RootOnly().Letters(), std::vector<char>{'Z'});
  EXPECT_EQ(DriveMap::RootOnly().Target('z'), std::filesystem::path("/"));
}

TEST_F(DriveMapTest, ADriveOnTheHostsRootCountsAsANetworkDrive) {
  const auto map = DriveMap::FromDosDevices(
      test::MakeDosDevices(dir_ / "wine-dosdevices", {{'c', dir_ / "c"}, {'z', std::filesystem::path("/")}}));
  // A drive on the root has this type whether it came from a dosdevices link or from the root-only
  // map.
  EXPECT_EQ(map.TypeOf('Z'), DriveType::Remote);
  EXPECT_EQ(DriveMap::RootOnly().TypeOf('Z'), DriveType::Remote);
  // The expected type is asked of the folder itself, since it is not fixed by this test's own
  // setup.
  EXPECT_EQ(map.TypeOf('C'), DriveTypeOfFolder(dir_ / "c"));
  EXPECT_EQ(map.TypeOf('Q'), DriveType::NoRootDir);
}

TEST_F(DriveMapTest, ToNativeResolvesComponentsIgnoringCase) {
  // Drive targets are resolved, so the expected paths start from the resolved folder too; a link
  // in the temporary folder's own path would otherwise make them differ.
  const auto real = std::filesystem::canonical(dir_.Path());
  const struct {
    const char* windows;
    std::filesystem::path native;
  } cases[] = {
      {"C:\\WINDOWS\\system32\\DRIVERS\\evil.sys", real / "c/Windows/System32/drivers/Evil.SYS"},
      {"c:/windows/system32", real / "c/Windows/System32"},
      {"C:", real / "c"},
      {"C:\\", real / "c"},
      // A missing component is kept as written, and so is everything after it.
      {"C:\\Windows\\Missing\\X.DLL", real / "c/Windows/Missing/X.DLL"},
      // ".." never climbs above the drive's folder.
      {"C:\\..\\..\\d\\Data", real / "c/d/Data"},
      {"C:\\Windows\\back\xEF\x81\x9Cslash.dll", real / "c/Windows/back\\slash.dll"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_.ToNative(c.windows), c.native) << c.windows;
  }
  // Without a known drive there is no folder to start from: Q has no target, and the other two
  // name no drive.
  EXPECT_FALSE(map_.ToNative("Q:\\Windows"));
  EXPECT_FALSE(map_.ToNative("\\Windows"));
  EXPECT_FALSE(map_.ToNative(""));
}

TEST_F(DriveMapTest, ResolveGivesTheOnDiskSpellingOfExistingPaths) {
  EXPECT_EQ(map_.Resolve("c:\\WINDOWS\\SYSTEM32\\drivers\\evil.sys")->windows,
            "C:\\Windows\\System32\\drivers\\Evil.SYS");
  EXPECT_EQ(map_.Resolve("c:")->windows, "C:\\");
  // ToNative would still give a path for a missing file; Resolve gives nothing, as there is no
  // spelling on disk to report.
  EXPECT_FALSE(map_.Resolve("C:\\Windows\\nothing.dll"));
}

TEST_F(DriveMapTest, ToWindowsTakesTheLongestTarget) {
  const auto real = std::filesystem::canonical(dir_.Path());
  EXPECT_EQ(map_.ToWindows(real / "c/Windows/System32"), "C:\\Windows\\System32");
  EXPECT_EQ(map_.ToWindows(real / "c"), "C:\\");
  // The targets of C: and E: both contain this path, and E: wins as the longer one. App was never
  // created, so a path need not exist to be mapped.
  EXPECT_EQ(map_.ToWindows(real / "c/Program Files/App"), "E:\\App");
  EXPECT_EQ(map_.ToWindows(real / "d/Data/"), "D:\\Data");
  EXPECT_EQ(map_.ToWindows(real / "c/Windows/back\\slash.dll"), "C:\\Windows\\back\xEF\x81\x9Cslash.dll");
  // Through the dosdevices link itself, which is not under any target as written.
  EXPECT_EQ(map_.ToWindows(dir_ / "dosdevices/d:/Data"), "D:\\Data");
  EXPECT_FALSE(map_.ToWindows(real / "nested/inner"));
}

TEST_F(DriveMapTest, ProgramMapFollowsTheSearchOrder) {
  test::TempDir program;
  test::MakeDosDevices(program / "dosdevices", {{'d', dir_ / "d"}});
  ::setenv("PEXA_DOSDEVICES", (dir_ / "dosdevices").c_str(), 1);
  // The variable goes before the program's own dosdevices folder, which has only D. It must be
  // unset before the next lookup, or that would find C, D and E again.
  EXPECT_EQ(DriveMap::ForProgram(program.Path()).Letters(), (std::vector<char>{'C', 'D', 'E'}));
  ::unsetenv("PEXA_DOSDEVICES");
  EXPECT_EQ(DriveMap::ForProgram(program.Path()).Letters(), std::vector<char>{'D'});
}

TEST_F(DriveMapTest, NamesFoldCaseAsWindowsDoesAndAnExactNameWins) {
  // These folders are made after map_ was built, so the lookups below pass only if names are read
  // from disk at the time of the call.
  test::MakeFolders(dir_.Path(), {"c/Users/Ünïcödé/Desktop", "c/Users/Straße", "c/Users/STRASSE"});
  const auto real = std::filesystem::canonical(dir_.Path());
  const struct {
    const char* windows;
    std::filesystem::path native;
  } cases[] = {
      {"C:\\USERS\\ÜNÏCÖDÉ\\DESKTOP", real / "c/Users/Ünïcödé/Desktop"},
      {"c:\\users\\ünïcödé", real / "c/Users/Ünïcödé"},
      // Simple folding maps no letter to two: "STRASSE" is its own folder, found exactly.
      {"C:\\Users\\STRASSE", real / "c/Users/STRASSE"},
      {"C:\\Users\\STRAßE", real / "c/Users/Straße"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_.ToNative(c.windows), c.native) << c.windows;
  }
  EXPECT_EQ(map_.Resolve("C:\\users\\ÜNÏCÖDÉ")->windows, "C:\\Users\\Ünïcödé");
}

TEST(DriveMapFromMounts, WindowsFileSystemsMountedAnywhereButTheHostsOwnBecomeDrives) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"usb/Data", "home/alice/win/WINDOWS/System32", "data", "linux"});
  const std::string root = dir.Path().string();
  // In table order: the EFI system partition (FAT, holding the boot loaders, never a drive), a FAT stick,
  // the Windows partition mounted in a home folder (ntfs-3g on a device shows as fuseblk), a data
  // partition on ntfs3, an ext4 disk (no Windows file system), and FAT file systems of the host's own
  // (below /run, but for the desktop's /run/media, and the kernel's folders).
  const std::string mountInfo =
      "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
      "30 22 254:2 / /boot/efi rw,relatime - vfat /dev/vda2 rw\n"
      "40 22 8:17 / " +
      root +
      "/usb rw,nosuid - vfat /dev/sdb1 rw\n"
      "41 22 8:2 / " +
      root +
      "/home/alice/win ro,relatime - fuseblk /dev/sda2 ro,user_id=0\n"
      "42 22 8:3 / " +
      root +
      "/data rw - ntfs3 /dev/sda3 rw\n"
      "43 22 8:4 / " +
      root +
      "/linux rw - ext4 /dev/sda4 rw\n"
      "44 22 8:5 / /run/initramfs/efi rw - vfat /dev/vda2 rw\n"
      "45 22 8:6 / /run/media/alice/STICK rw - exfat /dev/sdc1 rw\n"
      "46 22 8:7 / /efi rw - vfat /dev/vda3 rw\n"
      "47 22 8:8 / /sys/firmware/efi/efivars rw - vfat /dev/vda4 rw\n";
  // Four of the ten mounts become drives. The Windows partition comes second among them but takes
  // C, found by the folder made on disk above; the stick, the data partition and the one under
  // /run/media then take D, E and F in table order, and Z is the host's root.
  const DriveMap map = DriveMap::FromMounts(mountInfo);
  EXPECT_TRUE(map.MadeFromMounts());
  EXPECT_EQ(map.Letters(), (std::vector<char>{'C', 'D', 'E', 'F', 'Z'}));
  EXPECT_EQ(map.Target('C'), dir / "home/alice/win") << "the one holding Windows is C:";
  EXPECT_EQ(map.Target('D'), dir / "usb");
  EXPECT_EQ(map.Target('E'), dir / "data");
  EXPECT_EQ(map.Target('F'), std::filesystem::path("/run/media/alice/STICK"));
  EXPECT_EQ(map.Target('Z'), std::filesystem::path("/"));
  // Entries count from zero in table order, the host's root being 0, so 3 is the Windows partition
  // mounted ro and 2 the stick mounted rw.
  EXPECT_TRUE(ParseMounts(mountInfo).at(3).readOnly);
  EXPECT_FALSE(ParseMounts(mountInfo).at(2).readOnly);
  // Nothing of Windows mounted: the host's root alone.
  EXPECT_EQ(DriveMap::FromMounts("22 1 254:1 / / rw - ext4 /dev/vda1 rw\n").Letters(),
            std::vector<char>{'Z'});
  EXPECT_FALSE(DriveMap::RootOnly().MadeFromMounts());
}

TEST(DriveMapFromLetters, TheUsersMapTravelsThroughTheEnvironmentUnchanged) {
  // Letters may be given in either case, and c given twice leaves one drive. Z is added for the
  // root without being asked for.
  const auto map = DriveMap::FromLetters({{'c', "/mnt/win/"}, {'D', "/media/usb"}, {'c', "/mnt/other"}});
  ASSERT_TRUE(map);
  EXPECT_EQ(map->Letters(), (std::vector<char>{'C', 'D', 'Z'}));
  EXPECT_EQ(map->Target('C'), std::filesystem::path("/mnt/other")) << "the last one given wins";
  EXPECT_EQ(map->Described(), "C=/mnt/other\nD=/media/usb\nZ=/\n");
  // The description already has a line for Z, and reading it back must not change or double it.
  const auto back = DriveMap::FromDescription(map->Described());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Described(), map->Described());
  ::setenv("PEXA_DRIVES", map->Described().c_str(), 1);
  // This program folder does not exist, so the target can only have come from the variable.
  EXPECT_EQ(DriveMap::ForProgram("/nonexistent").Target('D'), std::filesystem::path("/media/usb"));
  ::unsetenv("PEXA_DRIVES");
  // In turn: a folder that is not absolute, a drive that is not a letter, and a line with no
  // equals sign. One bad line refuses the whole map.
  for (const char* wrong : {"C=relative\n", "1=/x\n", "C/x\n"}) {
    EXPECT_FALSE(DriveMap::FromDescription(wrong)) << wrong;
  }
  EXPECT_FALSE(DriveMap::FromLetters({{'c', "relative"}}));
  EXPECT_FALSE(DriveMap::FromLetters({{'7', "/x"}}));
}

}  // namespace
}  // namespace pexa::platform
