// pexa-scan on a real NTFS file system: an image made by mkntfs, mounted through ntfs-3g, laid out as
// Windows lays out a drive, with its compatibility junctions made the way Windows makes them (a
// mount-point reparse record, which ntfs-3g shows as a symbolic link) and a file that Windows
// compressed itself. Needs root, FUSE and the ntfs-3g tools; skips with the reason otherwise.

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_digest.h"
#include "platform/mount_table.h"
#include "platform/process.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReparseAttribute = "system.ntfs_reparse_data";

void PutLittleEndian(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
}

// A mount-point reparse record (IO_REPARSE_TAG_MOUNT_POINT) to a folder of drive C:, as Windows writes
// its junctions: the substitute name "\??\C:\Users" and the print name "C:\Users", in UTF-16.
std::vector<unsigned char> JunctionRecord(const std::string& windowsTarget) {
  const auto utf16 = [](const std::string& ascii) {
    std::vector<unsigned char> out;
    for (const char c : ascii) {
      out.push_back(static_cast<unsigned char>(c));
      out.push_back(0);
    }
    return out;
  };
  const std::vector<unsigned char> substitute = utf16("\\??\\" + windowsTarget);
  const std::vector<unsigned char> print = utf16(windowsTarget);
  std::vector<unsigned char> data;
  PutLittleEndian(data, 0, 2);                      // substitute name offset
  PutLittleEndian(data, substitute.size(), 2);      // and length
  PutLittleEndian(data, substitute.size() + 2, 2);  // print name offset
  PutLittleEndian(data, print.size(), 2);           // and length
  data.insert(data.end(), substitute.begin(), substitute.end());
  data.insert(data.end(), {0, 0});
  data.insert(data.end(), print.begin(), print.end());
  data.insert(data.end(), {0, 0});
  std::vector<unsigned char> record;
  PutLittleEndian(record, 0xA0000003, 4);
  PutLittleEndian(record, data.size(), 2);
  PutLittleEndian(record, 0, 2);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// The record Windows leaves on a file of its own compression (CompactOS): the WOF tag, version 1 of
// the file provider, XPRESS 4K.
std::vector<unsigned char> SystemCompressionRecord() {
  std::vector<unsigned char> record;
  PutLittleEndian(record, 0x80000017, 4);
  PutLittleEndian(record, 16, 2);
  PutLittleEndian(record, 0, 2);
  for (const std::uint64_t field : {1, 2, 1, 0}) {
    PutLittleEndian(record, field, 4);
  }
  return record;
}

class PexaScanNtfsTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "mounting an NTFS image and removing from it need root";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "no FUSE device here (/dev/fuse), so ntfs-3g cannot mount";
    }
    if (test::RunCommand("command -v mkntfs && command -v ntfs-3g").status != 0) {
      GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfs-3g) are not installed";
    }
    fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
    const auto made = test::RunCommand("truncate -s 24M " + Quote(image_) + " && mkntfs -F -q -f -L Windows " +
                                       Quote(image_) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    fs::create_directories(mount_);
    Mount("");
    LayOut();
    // The reparse records show as links only to a fresh mount.
    Unmount();
    Mount("");
    test::WriteFile(program_ / "his.log", "");
  }

  void TearDown() override {
    if (mounted_) {
      Unmount();
    }
  }

  void Mount(const std::string& options) {
    const auto mounted =
        test::RunCommand("ntfs-3g " + options + " " + Quote(image_) + " " + Quote(mount_) + " 2>&1");
    ASSERT_EQ(mounted.status, 0) << mounted.output;
    mounted_ = true;
  }
  void Unmount() {
    const auto unmounted = test::RunCommand("umount " + Quote(mount_) + " 2>&1");
    EXPECT_EQ(unmounted.status, 0) << unmounted.output;
    mounted_ = unmounted.status != 0;
  }

  // A Windows drive: two threats below the real Users and ProgramData folders, the junctions that lead
  // there again (listed before them, as NTFS orders names), a system-compressed program and a folder
  // whose name needs Unicode case folding.
  void LayOut() {
    desktopThreat_ = Put(mount_, "Users/alice/Desktop/invoice.exe", "MZ a made-up threat on the desktop");
    sharedThreat_ = Put(mount_, "ProgramData/Updater/updater.exe", "MZ a made-up threat for every user");
    foldedThreat_ = Put(mount_, "Users/alice/Documents/Ünïcödé/tool.exe", "MZ a made-up threat, folded");
    Put(mount_, "Windows/System32/notepad.exe", "MZ a clean program");
    Put(mount_, "Windows/System32/compact.exe", "MZ compressed by Windows");
    for (const auto& [junction, target] : {std::pair{"Documents and Settings", "C:\\Users"},
                                           std::pair{"Users/All Users", "C:\\ProgramData"},
                                           std::pair{"ProgramData/Application Data", "C:\\ProgramData"}}) {
      fs::create_directories(mount_ / junction);
      SetReparse(mount_ / junction, JunctionRecord(target));
    }
    SetReparse(mount_ / "Windows/System32/compact.exe", SystemCompressionRecord());
    Source("threats.txt", common::FileDigest(desktopThreat_) + ",Trojan.Desktop\n" +
                              common::FileDigest(sharedThreat_) + ",Trojan.Shared\n");
    BuildDatabase();
  }

  static fs::path Put(const fs::path& root, const std::string& relative, std::string_view content) {
    test::WriteFile(root / relative, content);
    return root / relative;
  }
  static void SetReparse(const fs::path& path, const std::vector<unsigned char>& record) {
    ASSERT_EQ(::setxattr(path.c_str(), kReparseAttribute, record.data(), record.size(), 0), 0)
        << path << ": " << std::strerror(errno);
  }

  Run FullScan(const std::string& more = "") {
    return Scan("--drive C=" + Quote(mount_) + " " + more + " c", "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  }

  fs::path image_ = dir_ / "windows.img";
  fs::path mount_ = dir_ / "mnt";
  fs::path runtime_ = dir_ / "run";
  fs::path desktopThreat_;
  fs::path sharedThreat_;
  fs::path foldedThreat_;
  bool mounted_ = false;
};

TEST_F(PexaScanNtfsTest, JunctionsAreNotWalkedAndEveryThreatIsRemovedByItsRealPath) {
  ASSERT_TRUE(fs::is_symlink(mount_ / "Documents and Settings")) << "ntfs-3g shows junctions as links";
  const fs::path unreadable = dir_ / "unreadable.txt";
  const Run run = FullScan("--remove --unreadable " + Quote(unreadable));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Shared\tC:\\\\ProgramData\\\\Updater\\\\updater.exe\n"
            "THREAT\tTrojan.Desktop\tC:\\\\Users\\\\alice\\\\Desktop\\\\invoice.exe\n"
            "REMOVED\tTrojan.Shared\tC:\\\\ProgramData\\\\Updater\\\\updater.exe\tgone\n"
            "REMOVED\tTrojan.Desktop\tC:\\\\Users\\\\alice\\\\Desktop\\\\invoice.exe\tgone\n");
  EXPECT_FALSE(fs::exists(desktopThreat_));
  EXPECT_FALSE(fs::exists(sharedThreat_));
  EXPECT_TRUE(fs::exists(mount_ / "Windows/System32/notepad.exe"));
  EXPECT_EQ(test::ReadFile(unreadable),
            "C:\\\\Windows\\\\System32\\\\compact.exe\t"
            "compressed by Windows (needs the ntfs-3g system-compression plugin)\r\n");
  EXPECT_NE(run.err.find("1 files and 0 folders could not be read"), std::string::npos) << run.err;
}

TEST_F(PexaScanNtfsTest, ADriveMountedReadOnlyIsNamedAndNothingIsLoggedAsRemoved) {
  // Mounted read-only by hand: nothing keeps the drive from being mounted read-write.
  Unmount();
  Mount("-o ro");
  const Run run = FullScan("--remove");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Desktop\tC:\\\\Users\\\\alice\\\\Desktop\\\\invoice.exe\tstill there\t"
                         "Read-only file system\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.err.find("C: is mounted read-only, and Windows has no saved session on it: mount it read-write"),
      std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(desktopThreat_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"), "");

  // A Windows that hibernated or shut down with Fast Startup: ntfs-3g refuses to mount it read-write,
  // so the text asks for what ends the saved session instead.
  Unmount();
  Mount("");
  test::WriteFile(mount_ / "hiberfil.sys", "HIBR" + std::string(4092, '\0'));
  Unmount();
  // Asked for a read-write mount, ntfs-3g refuses, or falls back to a read-only one.
  const auto readWrite = test::RunCommand("ntfs-3g " + Quote(image_) + " " + Quote(mount_) + " 2>&1");
  if (readWrite.status == 0) {
    mounted_ = true;
    EXPECT_TRUE(platform::MountedReadOnly(mount_))
        << "a hibernated Windows mounted read-write: " << readWrite.output;
  } else {
    Mount("-o ro");
  }
  const Run hibernated = FullScan("--remove");
  EXPECT_EQ(hibernated.status, 2) << hibernated.err;
  EXPECT_NE(
      hibernated.err.find("C: is mounted read-only: Windows is hibernated or was shut down with Fast Startup "
                          "(hiberfil.sys holds its saved session), so the drive cannot be written: to remove "
                          "threats, start Windows and restart it"),
      std::string::npos)
      << hibernated.err;
  EXPECT_EQ(hibernated.err.find("read-write"), std::string::npos) << hibernated.err;
  EXPECT_TRUE(fs::exists(desktopThreat_));
}

TEST_F(PexaScanNtfsTest, ADrivesListNamesTheMountAndAFoldedNameIsFound) {
  const Run drives = Scan("--drive C=" + Quote(mount_) + " --drives");
  EXPECT_EQ(drives.status, 0) << drives.err;
  EXPECT_EQ(drives.out, "C:\t" + mount_.string() + "\tfixed\tread-write\nZ:\t/\tnetwork\tread-write\n");
  // Windows would name this folder in any case: the scan (which reports the folder as it was named)
  // and the removal find it all the same.
  Source("threats.txt", common::FileDigest(foldedThreat_) + ",Trojan.Folded\n");
  BuildDatabase();
  const Run run = Scan("--drive C=" + Quote(mount_) + " --remove --target 'C:\\USERS\\ALICE\\DOCUMENTS\\ÜNÏCÖDÉ'",
                       "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Folded\tC:\\\\USERS\\\\ALICE\\\\DOCUMENTS\\\\ÜNÏCÖDÉ\\\\tool.exe\tgone\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(foldedThreat_));
}

// Without a drive map, a Windows file system is a drive wherever it is mounted (here below the test's
// temporary folder, not in /media, /mnt or /run/media).
TEST_F(PexaScanNtfsTest, AWindowsDriveMountedAnywhereIsFound) {
  fs::remove_all(program_ / "dosdevices");
  const std::string noMap = "env -u WINEPREFIX -u PEXA_DRIVES HOME=" + Quote(dir_.Path());
  const Run drives = Scan("--drives", noMap);
  EXPECT_EQ(drives.status, 0) << drives.err;
  EXPECT_NE(drives.out.find(":\t" + mount_.string() + "\tfixed\tread-write\n"), std::string::npos)
      << drives.out;
  const Run run = Scan("c", noMap + " PEXA_RUNTIME_DIR=" + Quote(runtime_));
  EXPECT_NE(run.out.find("\tTrojan.Desktop\t"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find(" (" + mount_.string() + ", "), std::string::npos) << run.err;
}

// A file system mounted on a folder is a drive even with nothing on it: it is no unmounted mount point.
TEST_F(PexaScanNtfsTest, AnEmptyMountedFileSystemIsScannedAndAnUnmountedOneIsNot) {
  const fs::path emptyImage = dir_ / "empty.img";
  const fs::path emptyMount = dir_ / "empty";
  ASSERT_EQ(test::RunCommand("truncate -s 8M " + Quote(emptyImage) + " && mkntfs -F -q -f " +
                             Quote(emptyImage) + " 2>&1 && mkdir " + Quote(emptyMount) + " && ntfs-3g " +
                             Quote(emptyImage) + " " + Quote(emptyMount) + " 2>&1")
                .status,
            0);
  const std::string map = "--drive C=" + Quote(mount_) + " --drive D=" + Quote(emptyMount) + " ";
  const Run mounted = Scan(map + "c", "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  test::RunCommand("umount " + Quote(emptyMount));
  EXPECT_EQ(mounted.status, 1) << mounted.err;
  EXPECT_NE(mounted.err.find("Scanned: D: (" + emptyMount.string() + ", "), std::string::npos) << mounted.err;
  EXPECT_NE(mounted.err.find("\nScan complete.\n"), std::string::npos) << mounted.err;

  const Run unmounted = Scan(map + "c", "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  EXPECT_EQ(unmounted.status, 2) << unmounted.err;
  EXPECT_NE(unmounted.out.find("\tTrojan.Desktop\t"), std::string::npos)
      << "what was found is still reported";
  EXPECT_NE(unmounted.err.find("Scan not complete: D: nothing is mounted on it (an empty mount point)\n"),
            std::string::npos)
      << unmounted.err;
}

}  // namespace
}  // namespace pexa
