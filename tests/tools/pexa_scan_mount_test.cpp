// pexa-scan --mount against the real disk service: a system bus of the test's own, udisksd on it, and a
// loop device holding an NTFS image with a Windows folder, as a dual-boot machine's unmounted Windows
// partition. Needs root, loop devices, FUSE, udev and udisks2; skips with the reason otherwise.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/file_digest.h"
#include "platform/process.h"
#include "tests/support/disk_service_bus.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

class PexaScanMountTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (const std::string whyNot = test::DiskServiceBus::WhyNot(); !whyNot.empty()) {
      GTEST_SKIP() << whyNot;
    }
    // An NTFS partition image holding a Windows installation with one threat.
    const auto made =
        test::RunCommand("truncate -s 24M " + Quote(image_) + " && mkntfs -F -q -f -L PexaWin " +
                         Quote(image_) + " 2>&1 && mkdir -p " + Quote(dir_ / "lay") + " && ntfs-3g " +
                         Quote(image_) + " " + Quote(dir_ / "lay") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    test::WriteFile(dir_ / "lay/Windows/System32/evil.exe", "MZ a made-up threat on a Windows partition");
    Source("threats.txt", common::FileDigest(dir_ / "lay/Windows/System32/evil.exe") + ",Trojan.Partition\n");
    ASSERT_EQ(test::RunCommand("umount " + Quote(dir_ / "lay")).status, 0);
    BuildDatabase();
    fs::remove_all(program_ / "dosdevices");  // no hand-made map: the mounts make it

    const auto loop = test::RunCommand("losetup -f --show " + Quote(image_) + " 2>&1");
    if (loop.status != 0) {
      GTEST_SKIP() << "no loop device can be set up here: " << loop.output;
    }
    loop_ = loop.output.substr(0, loop.output.find('\n'));
    service_ = std::make_unique<test::DiskServiceBus>(dir_.Path());
    ASSERT_TRUE(service_->Ready()) << service_->Logs();
    busAddress_ = service_->Address();
    ASSERT_TRUE(service_->Serve(loop_, "ntfs")) << service_->UdisksLog();
  }

  void TearDown() override {
    if (!mountPoint_.empty()) {
      // The disk service removes the folder it made once the mount is gone.
      test::RunCommand("umount " + Quote(mountPoint_) + " && sleep 0.2 && rmdir " + Quote(mountPoint_) +
                       " 2>/dev/null");
    }
    // A device still open (udev may be probing it) goes only when it is closed: the next test must not
    // find it.
    for (const std::string& loop : {loop_, damagedLoop_}) {
      if (!loop.empty()) {
        test::RunCommand("udevadm settle -t 10; losetup -d " + loop);
        test::WaitFor([&] { return test::RunCommand("losetup " + loop + " >/dev/null 2>&1").status != 0; });
      }
    }
    // After the devices: udev, still running, records that they hold nothing any more.
    test::RunCommand("udevadm settle -t 10");
    service_.reset();
  }

  Run ScanWithTheService(const std::string& args) {
    return Scan(args, "env -u WINEPREFIX DBUS_SYSTEM_BUS_ADDRESS=" + Quote(busAddress_) +
                          " HOME=" + Quote(dir_.Path()));
  }

  // The folder of the Windows partition's mount, as the run's "Mounted ..." line names it.
  void NoteMountPoint(const Run& run) {
    const std::string mounted = "Mounted " + loop_ + " (ntfs, PexaWin) on ";
    const std::size_t on = run.err.find(mounted);
    ASSERT_NE(on, std::string::npos) << run.err;
    const std::size_t start = on + mounted.size();
    mountPoint_ = run.err.substr(start, run.err.find(" read-only\n", start) - start);
  }

  fs::path image_ = dir_ / "partition.img";
  std::string loop_;
  std::string damagedLoop_;
  std::string busAddress_;
  fs::path mountPoint_;
  std::unique_ptr<test::DiskServiceBus> service_;
};

TEST_F(PexaScanMountTest, AnUnmountedWindowsPartitionIsMountedReadOnlyAndScannedAsC) {
  const Run run = ScanWithTheService("--mount a");
  NoteMountPoint(run);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "THREAT\tTrojan.Partition\tC:\\\\Windows\\\\System32\\\\evil.exe\n");

  // Mounted now: the map lists it as C:, read-only, and a second --mount finds nothing more to mount.
  const Run drives = ScanWithTheService("--mount --drives");
  EXPECT_EQ(drives.status, 0) << drives.err;
  EXPECT_NE(drives.out.find("C:\t" + mountPoint_.string() + "\t"), std::string::npos) << drives.out;
  EXPECT_NE(drives.out.find("\tread-only\n"), std::string::npos) << drives.out;
  EXPECT_EQ(drives.err.find("Mounted"), std::string::npos) << drives.err;
}

// An NTFS whose mirror of the file table no longer matches the table: it still says NTFS to whoever
// probes it, and ntfs-3g refuses to mount it, as a file system damaged by a crash would be.
void DamageTheMftMirror(const fs::path& image) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::array<unsigned char, 512> boot{};
  file.read(reinterpret_cast<char*>(boot.data()), boot.size());
  const auto little = [&](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = (value << 8) | boot.at(at + static_cast<std::size_t>(i));
    }
    return value;
  };
  const std::uint64_t cluster = little(0x0B, 2) * boot.at(0x0D);
  file.seekp(static_cast<std::streamoff>(little(0x38, 8) * cluster + 0x100));
  const std::string garbage(64, '\xff');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  ASSERT_TRUE(file.good()) << image;
}

// One partition the service cannot mount (its NTFS is damaged) does not keep the others from being
// mounted and scanned; it is named, and the scan is not clean.
TEST_F(PexaScanMountTest, APartitionTheServiceCannotMountIsNamedAndTheRestIsScanned) {
  const fs::path damaged = dir_ / "damaged.img";
  const auto made = test::RunCommand("truncate -s 16M " + Quote(damaged) + " && mkntfs -F -q -f -L Broken " +
                                     Quote(damaged) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  DamageTheMftMirror(damaged);
  const auto loop = test::RunCommand("losetup -f --show " + Quote(damaged) + " 2>&1");
  ASSERT_EQ(loop.status, 0) << loop.output;
  damagedLoop_ = loop.output.substr(0, loop.output.find('\n'));
  ASSERT_TRUE(service_->Serve(damagedLoop_, "ntfs")) << "the service never saw the partition";

  const Run run = ScanWithTheService("--mount a");
  NoteMountPoint(run);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "THREAT\tTrojan.Partition\tC:\\\\Windows\\\\System32\\\\evil.exe\n");
  const std::string refused = "the disk service (UDisks2) did not mount " + damagedLoop_ + ": ";
  EXPECT_NE(run.err.find("pexa-scan: warning: " + refused), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Not scanned: " + damagedLoop_ + ": not mounted: " + refused), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Scan not complete: " + damagedLoop_ + ": not mounted: "), std::string::npos)
      << run.err;
}

using PexaScanNoDiskServiceTest = test::ScanCliTest;

TEST_F(PexaScanNoDiskServiceTest, WithoutTheServiceAMountingRunFailsAndSaysWhy) {
  const Run run = Scan("--mount a", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Quote(dir_ / "no-bus"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pexa-scan: the system bus cannot be reached"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pexa
