// pexa-scan beside a BitLocker volume: a disk image with a GPT partition table (sgdisk) on a loop
// device, its first partition a BitLocker volume made by Windows, its second an NTFS holding a Windows
// folder, mounted through ntfs-3g. Needs root, loop devices with partitions, FUSE, the ntfs-3g tools,
// sgdisk and the shared BitLocker volumes; skips with the reason otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/locked_volumes.h"
#include "platform/process.h"
#include "tests/support/disk_service_bus.h"
#include "tests/support/second_user.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBitLockerText =
    "encrypted by BitLocker: not scanned (give its recovery key to scan it)";

// The archive of BitLocker volumes made by Windows: $PEXA_BITLOCKER_IMAGES, else shared/bitlocker beside
// the source tree.
fs::path BitLockerArchive() {
  if (const char* given = std::getenv("PEXA_BITLOCKER_IMAGES")) {
    return given;
  }
  return fs::path(PEXA_SOURCE_DIR).parent_path() / "shared/bitlocker/bitlk-images.tar.xz";
}

class PexaScanBitLockerTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "loop devices and mounts need root";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || !fs::exists("/dev/loop-control")) {
      GTEST_SKIP() << "no FUSE device or no loop devices here";
    }
    if (test::RunCommand("command -v sgdisk && command -v mkntfs && command -v ntfs-3g && command -v partx")
            .status != 0) {
      GTEST_SKIP() << "sgdisk, partx or the ntfs-3g tools are not installed";
    }
    if (!fs::exists(BitLockerArchive())) {
      GTEST_SKIP() << "the BitLocker volumes made by Windows are not here: " << BitLockerArchive();
    }
    // Partition 1: a BitLocker volume as Windows wrote it (100 MiB); partition 2: NTFS with Windows.
    const auto made = test::RunCommand(
        "cd " + Quote(dir_.Path()) + " && tar xJf " + Quote(BitLockerArchive()) +
        " bitlk-images/bitlk-aes-xts-128.img && truncate -s 160M disk.img && sgdisk -n1:2048:+100M -t1:0700 "
        "-n2:0:+40M -t2:0700 disk.img >/dev/null && dd if=bitlk-images/bitlk-aes-xts-128.img of=disk.img "
        "bs=1M "
        "seek=1 conv=notrunc,sparse status=none 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto loop = test::RunCommand("losetup -f --show -P " + Quote(dir_ / "disk.img") + " 2>&1");
    if (loop.status != 0) {
      GTEST_SKIP() << "no loop device can be set up here: " << loop.output;
    }
    loop_ = loop.output.substr(0, loop.output.find('\n'));
    test::RunCommand("partx -a " + loop_ + " 2>/dev/null");
    const bool partitions =
        test::WaitFor([&] { return fs::exists(loop_ + "p2") && fs::exists(loop_ + "p1"); });
    if (!partitions) {
      GTEST_SKIP() << "the loop device shows no partitions here";
    }
    const auto ntfs =
        test::RunCommand("mkntfs -F -q -f -L Windows " + loop_ + "p2 2>&1 && mkdir -p " + Quote(windows_) +
                         " && ntfs-3g " + loop_ + "p2 " + Quote(windows_) + " 2>&1");
    ASSERT_EQ(ntfs.status, 0) << ntfs.output;
    mounted_ = true;
    test::WriteFile(windows_ / "Windows/System32/notepad.exe", "MZ a clean program beside BitLocker");
    Source("threats.txt", "0123456789ABCDEF0123456789ABCDEF,Trojan.Nowhere\n");  // a digest no file has
    BuildDatabase();
    fs::remove_all(program_ / "dosdevices");  // the machine's own drives: the map is made from the mounts
  }

  void TearDown() override { Detach(); }

  // Unmounts the NTFS and detaches the loop device, waiting until it is gone.
  void Detach() {
    if (mounted_) {
      test::RunCommand("umount " + Quote(windows_));
      mounted_ = false;
    }
    if (!loop_.empty()) {
      test::RunCommand("udevadm settle -t 10; losetup -d " + loop_);
      test::WaitFor([&] { return test::RunCommand("losetup " + loop_ + " >/dev/null 2>&1").status != 0; });
      loop_.clear();
    }
  }

  // The machine's drives as they are; the disk service is not asked (its bus is none), so the volume is
  // found by its boot sector.
  Run ScanTheMachine(const std::string& args) {
    return Scan(args, "env -u WINEPREFIX -u PEXA_DRIVES HOME=" + Quote(dir_.Path()) +
                          " DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Quote(dir_ / "no-bus"));
  }

  fs::path windows_ = dir_ / "windows";
  std::string loop_;
  bool mounted_ = false;
};

TEST_F(PexaScanBitLockerTest, AVolumeThatBitLockerLocksIsListedAndNoScanThatSkipsItIsClean) {
  const std::vector<platform::LockedVolume> locked = platform::FindLockedVolumes();
  EXPECT_NE(std::find(locked.begin(), locked.end(), platform::LockedVolume{loop_ + "p1"}), locked.end());
  EXPECT_EQ(std::find(locked.begin(), locked.end(), platform::LockedVolume{loop_ + "p2"}), locked.end());
  const std::string named = "Not scanned: " + loop_ + "p1: " + kBitLockerText + "\n";

  const Run drives = ScanTheMachine("--drives");
  EXPECT_EQ(drives.status, 0) << drives.err;
  EXPECT_NE(drives.out.find("-\t" + loop_ + "p1\tBitLocker\t" + kBitLockerText + "\n"), std::string::npos)
      << drives.out;
  EXPECT_EQ(drives.out.find(loop_ + "p2"), std::string::npos) << "the NTFS is a drive, not a locked volume";

  // Full: the encrypted volume was asked for and not scanned.
  const Run full = ScanTheMachine("c");
  EXPECT_EQ(full.status, 2) << full.err;
  EXPECT_NE(full.err.find(named), std::string::npos) << full.err;
  EXPECT_EQ(full.err.find("Scan complete."), std::string::npos) << full.err;

  // Quick with the Windows folder on another drive: clean, and the volume still named.
  const Run quick = ScanTheMachine("a");
  EXPECT_EQ(quick.status, 0) << quick.err;
  EXPECT_NE(quick.err.find(named), std::string::npos) << quick.err;

  // A map the user gave names the volume and asks for the drives it maps alone.
  const Run given =
      Scan("--drive C=" + Quote(windows_) + " c", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent");
  EXPECT_NE(given.err.find(named), std::string::npos) << given.err;

  // Quick without a Windows folder anywhere: not clean, and the volume (which may hold it) is named.
  test::RunCommand("umount " + Quote(windows_));
  mounted_ = false;
  const Run nothing = ScanTheMachine("a");
  EXPECT_EQ(nothing.status, 2) << nothing.err;
  EXPECT_NE(nothing.err.find(named), std::string::npos) << nothing.err;
}

// A user who may not read the machine's block devices learns of the volume from the disk service, which
// knows it by its type (IdType BitLocker).
TEST_F(PexaScanBitLockerTest, AnOrdinaryUserLearnsOfTheVolumeFromTheDiskService) {
  if (const std::string whyNot = test::DiskServiceBus::WhyNot(); !whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  std::string noUser;
  const std::unique_ptr<test::SecondUser> user = test::SecondUser::Make(noUser);
  if (!user) {
    GTEST_SKIP() << noUser;
  }
  // The bus's socket and the user's program directory lie where the user can reach them.
  const test::TempDir open;
  fs::permissions(open.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  test::DiskServiceBus service(open.Path());
  ASSERT_TRUE(service.Ready()) << service.Logs();
  ASSERT_TRUE(service.Serve(loop_ + "p1", "BitLocker")) << service.UdisksLog();
  const fs::path program = open / "program";
  fs::create_directories(program);
  fs::copy_file(kBuildProgramDir / "vendor.ini", program / "vendor.ini");
  user->Own(program);
  user->Own(program / "vendor.ini");
  struct stat device {};
  ASSERT_EQ(::stat((loop_ + "p1").c_str(), &device), 0);
  if ((device.st_mode & S_IROTH) != 0) {
    GTEST_SKIP() << "everyone may read " << loop_ << "p1 here, so the service would not be needed";
  }

  const auto drivesOf = [&](const std::string& busAddress) {
    return test::RunCommand(
        "setpriv --reuid=" + std::to_string(user->Uid()) + " --regid=" + std::to_string(user->Gid()) +
        " --clear-groups env -u WINEPREFIX -u PEXA_DOSDEVICES -u PEXA_DRIVES HOME=" + Quote(program) +
        " DBUS_SYSTEM_BUS_ADDRESS=" + Quote(busAddress) + " " + Quote(kBuildProgramDir / "pexa-scan") +
        " --program-dir " + Quote(program) + " --drives 2>&1");
  };
  const std::string line = "-\t" + loop_ + "p1\tBitLocker\t" + kBitLockerText + "\n";
  const auto listed = drivesOf(service.Address());
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find(line), std::string::npos) << listed.output;
  // Without the service the user cannot see it: the device is not the user's to read.
  const auto alone = drivesOf("unix:path=" + (open / "no-bus").string());
  EXPECT_EQ(alone.output.find(line), std::string::npos) << alone.output;
  // Gone while udev still runs, so that it records the device empty: no later service sees it locked.
  Detach();
  test::RunCommand("udevadm settle -t 10");
}

TEST(BitLockerBootSector, TheSignatureStandsAfterTheJump) {
  const struct {
    std::string bytes;
    bool bitLocker;
  } cases[] = {
      {std::string("\xeb\x58\x90-FVE-FS-\x00\x02", 13), true},
      {std::string("\xeb\x52\x90NTFS    \x00\x02", 13), false},
      {std::string("\xeb\x58\x90-FVE-F", 9), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsBitLockerBootSector(c.bytes), c.bitLocker) << c.bytes;
  }
}

}  // namespace
}  // namespace pexa
