// pexa-scan beside a BitLocker volume: a disk image with a GPT partition table (sgdisk) on a loop
// device, its first partition a BitLocker volume made by Windows, its second an NTFS holding a Windows
// folder, mounted through ntfs-3g. Needs root, loop devices with partitions, FUSE, the ntfs-3g tools,
// sgdisk and the shared BitLocker volumes; skips with the reason otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/locked_volumes.h"
#include "platform/process.h"
#include "tests/support/daemon.h"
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

  void TearDown() override {
    if (mounted_) {
      test::RunCommand("umount " + Quote(windows_));
    }
    if (!loop_.empty()) {
      test::RunCommand("losetup -d " + loop_);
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
