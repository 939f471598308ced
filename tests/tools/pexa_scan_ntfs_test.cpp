// pexa-scan on a real NTFS file system: an image made by mkntfs, mounted through ntfs-3g, laid out as
// Windows lays out a drive, with its compatibility junctions made the way Windows makes them (a
// mount-point reparse record, which ntfs-3g shows as a symbolic link) and a file that Windows
// compressed itself. Needs root, FUSE and the ntfs-3g tools; skips with the reason otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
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

// A cloud file's placeholder (IO_REPARSE_TAG_CLOUD_7, as OneDrive leaves a file not downloaded).
std::vector<unsigned char> CloudPlaceholderRecord() {
  std::vector<unsigned char> record;
  PutLittleEndian(record, 0x9000701A, 4);
  PutLittleEndian(record, 8, 2);
  PutLittleEndian(record, 0, 2);
  PutLittleEndian(record, 0, 8);
  return record;
}

std::uint64_t LittleEndianAt(const std::vector<unsigned char>& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8U) | bytes.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

// Marks a file of an unmounted NTFS image as Windows marks what EFS encrypted: FILE_ATTRIBUTE_ENCRYPTED
// in its standard information and the encrypted flag on its data attribute, in its file record (the
// record number is the inode ntfs-3g gave it). ntfs-3g then refuses to read the (non-resident) data.
void MarkEncryptedByEfs(const fs::path& image, std::uint64_t record) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<unsigned char> boot(512);
  file.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
  const std::uint64_t cluster = LittleEndianAt(boot, 0x0B, 2) * boot.at(0x0D);
  const auto perRecord = static_cast<std::int8_t>(boot.at(0x40));
  const std::uint64_t recordSize = perRecord < 0 ? std::uint64_t{1} << -perRecord : perRecord * cluster;
  const auto at = static_cast<std::streamoff>(LittleEndianAt(boot, 0x30, 8) * cluster + record * recordSize);
  std::vector<unsigned char> raw(recordSize);
  file.seekg(at);
  file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  ASSERT_EQ(std::string(raw.begin(), raw.begin() + 4), "FILE");
  // The last two bytes of each sector stand in the update sequence array while the record is on disk.
  std::vector<unsigned char> fixed = raw;
  const std::size_t sequence = LittleEndianAt(raw, 4, 2);
  for (std::size_t i = 1; i < LittleEndianAt(raw, 6, 2); ++i) {
    fixed.at(i * 512 - 2) = raw.at(sequence + 2 * i);
    fixed.at(i * 512 - 1) = raw.at(sequence + 2 * i + 1);
  }
  const auto setBits = [&](std::size_t offset, std::uint32_t bits) {
    ASSERT_LT(offset % 512, 510u) << "a field under the update sequence";
    raw.at(offset) |= static_cast<unsigned char>(bits);
    raw.at(offset + 1) |= static_cast<unsigned char>(bits >> 8U);
  };
  int marked = 0;
  for (std::size_t attribute = LittleEndianAt(fixed, 0x14, 2);
       LittleEndianAt(fixed, attribute, 4) != 0xFFFFFFFF;
       attribute += LittleEndianAt(fixed, attribute + 4, 4)) {
    const std::uint64_t type = LittleEndianAt(fixed, attribute, 4);
    if (type == 0x10) {  // $STANDARD_INFORMATION: its file attributes
      setBits(attribute + LittleEndianAt(fixed, attribute + 0x14, 2) + 0x20, 0x4000);
      ++marked;
    } else if (type == 0x80 && fixed.at(attribute + 9) == 0) {  // the unnamed $DATA: its flags
      setBits(attribute + 0x0C, 0x4000);
      ++marked;
    }
  }
  ASSERT_EQ(marked, 2);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  ASSERT_TRUE(file.good());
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
    const auto made = test::RunCommand("truncate -s 24M " + Quote(image_) +
                                       " && mkntfs -F -q -f -L Windows " + Quote(image_) + " 2>&1");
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
    for (const auto& [junction, target] :
         {std::pair{"Documents and Settings", "C:\\Users"}, std::pair{"Users/All Users", "C:\\ProgramData"},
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
  EXPECT_NE(
      run.out.find("REMOVED\tTrojan.Desktop\tC:\\\\Users\\\\alice\\\\Desktop\\\\invoice.exe\tstill there\t"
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
  const Run run =
      Scan("--drive C=" + Quote(mount_) + " --remove --target 'C:\\USERS\\ALICE\\DOCUMENTS\\ÜNÏCÖDÉ'",
           "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find(
                "REMOVED\tTrojan.Folded\tC:\\\\USERS\\\\ALICE\\\\DOCUMENTS\\\\ÜNÏCÖDÉ\\\\tool.exe\tgone\n"),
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

// Files whose content is not on the disk, or that Windows encrypted, are named for what Windows did to
// them, and counted by kind in the summary.
TEST_F(PexaScanNtfsTest, CloudPlaceholdersAndEncryptedFilesAreNamedForWhatWindowsDid) {
  Put(mount_, "Users/alice/OneDrive/report.exe", "MZ downloaded on demand");
  SetReparse(mount_ / "Users/alice/OneDrive/report.exe", CloudPlaceholderRecord());
  const fs::path secret = Put(mount_, "Users/alice/Documents/secret.exe", "MZ" + std::string(8192, 's'));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  Unmount();
  MarkEncryptedByEfs(image_, st.st_ino);
  Mount("");
  ASSERT_TRUE(fs::is_symlink(mount_ / "Users/alice/OneDrive/report.exe"));

  const fs::path unreadable = dir_ / "unreadable.txt";
  const Run run = FullScan("--unreadable " + Quote(unreadable));
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string lines = test::ReadFile(unreadable);
  EXPECT_NE(lines.find(
                "C:\\\\Users\\\\alice\\\\OneDrive\\\\report.exe\ta cloud placeholder (not on this disk)\r\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("C:\\\\Users\\\\alice\\\\Documents\\\\secret.exe\tencrypted by Windows (EFS)\r\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(
      run.err.find("Not read: 3 (a cloud placeholder (not on this disk): 1, compressed by Windows (needs the "
                   "ntfs-3g system-compression plugin): 1, encrypted by Windows (EFS): 1)\n"),
      std::string::npos)
      << run.err;
}

// A threat hidden in a named stream of a harmless file is found and reported by the stream's Windows
// name; removal, which deletes whole files, leaves it and says why.
TEST_F(PexaScanNtfsTest, AThreatInAStreamIsFoundByItsStreamName) {
  const fs::path readme = Put(mount_, "Users/alice/readme.txt", "a harmless text");
  const std::string threat = "MZ a made-up threat in a stream";
  ASSERT_EQ(::setxattr(readme.c_str(), "user.evil.exe", threat.data(), threat.size(), 0), 0)
      << std::strerror(errno);
  test::WriteFile(dir_ / "stream.bin", threat);
  Source("threats.txt", common::FileDigest(dir_ / "stream.bin") + ",Trojan.Stream\n");
  BuildDatabase();

  const Run run = FullScan("--remove");
  EXPECT_EQ(run.status, 2) << run.err;
  const std::string path = "C:\\\\Users\\\\alice\\\\readme.txt:evil.exe";
  EXPECT_NE(run.out.find("THREAT\tTrojan.Stream\t" + path + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Stream\t" + path +
                         "\tstill there\ta stream of C:\\\\Users\\\\alice\\\\"
                         "readme.txt, which the removal helper does not remove"),
            std::string::npos)
      << run.out;
  std::array<char, 64> kept{};
  EXPECT_EQ(::getxattr(readme.c_str(), "user.evil.exe", kept.data(), kept.size()),
            static_cast<ssize_t>(threat.size()));
  EXPECT_EQ(test::ReadFile(readme), "a harmless text");
}

}  // namespace
}  // namespace pexa
