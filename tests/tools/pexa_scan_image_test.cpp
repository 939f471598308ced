// pexa-scan --image: a Windows disk made at test time (GPT: EFI, reserved, Windows, recovery, data),
// in every image format, scanned in place without root, mount or FUSE. The same detection rules, modes,
// known-files pass and summary as on a mounted drive, with Windows' paths and case-insensitive lookups.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_digest.h"
#include "tests/support/windows_disk_image.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using test::ImageFormat;
using test::LayoutFile;

// What the disk holds: threats on C: (one in a named stream) and on the data partition, a known file
// spelt otherwise than the list spells it, a file in a known folder, and clean files around them.
const std::vector<LayoutFile>& WindowsFiles() {
  static const std::vector<LayoutFile> files = {
      {"Windows\\System32\\notepad.exe", "MZ a clean notepad"},
      {"Windows\\System32\\evil.exe", "MZ the threat in System32"},
      {"Windows\\System32\\drivers\\KNOWN.SYS", "not even an executable"},
      {"Windows\\win.ini", "[fonts]\r\n"},
      {"Program Files\\Demo Toolbar\\bar.dll", "MZ a toolbar in a known folder"},
      {"Users\\Demo\\Documents\\report.txt", "a plain report"},
      {"Users\\Demo\\Documents\\report.txt:payload.exe", "MZ the threat in a stream"},
      {"Users\\Demo\\Documents\\report.txt:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"},
      // What Windows keeps otherwise than plainly: compressed by NTFS (read decompressed), encrypted by
      // EFS, a cloud file not downloaded, and a compatibility junction, which is not walked.
      {"Windows\\Packed\\packed.exe", "MZ the threat stored compressed", test::kCompressed},
      {"Users\\Demo\\Secret\\sealed.exe", "MZ encrypted by EFS", test::kEncrypted},
      {"Users\\Demo\\OneDrive\\cloud.exe", "", 0, test::ReparseBuffer(0x9000701A, std::string(8, '\0'))},
      {"Documents and Settings\\", "", test::kHidden | test::kSystem, test::JunctionReparse("C:\\Users")},
  };
  return files;
}

const std::vector<LayoutFile>& DataFiles() {
  static const std::vector<LayoutFile> files = {
      {"Backup\\dropper.exe", "MZ the threat on the data partition"},
      {"Backup\\notes.txt", "nothing here"},
  };
  return files;
}

const test::CachedDisk& WindowsDisk() {
  static const test::CachedDisk disk("pexa-scan-image", test::WindowsGptLayout(WindowsFiles(), DataFiles()));
  return disk;
}

// The same disk with a BitLocker partition beside the others, for which no key is given.
const test::CachedDisk& DiskWithBitLocker() {
  static const test::CachedDisk disk("pexa-scan-image-bitlocker", [] {
    test::DiskLayout layout = test::WindowsGptLayout(WindowsFiles());
    layout.partitions.push_back({test::PartitionRole::kBasicData,
                                 test::FileSystemKind::kNtfs,
                                 100,
                                 "Locked",
                                 {{"Secret\\payload.exe", "MZ the threat behind BitLocker"}},
                                 "bitlk-aes-xts-128"});
    return layout;
  }());
  return disk;
}

class PexaScanImageTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    Source("threats.txt", Digest("MZ the threat in System32") + ",Trojan.System\n" +
                              Digest("MZ the threat in a stream") + ",Trojan.Stream\n" +
                              Digest("MZ the threat on the data partition") + ",Trojan.Data\n" +
                              Digest("MZ the threat behind BitLocker") + ",Trojan.Locked\n" +
                              Digest("MZ the threat stored compressed") + ",Trojan.Packed\n");
    Source("known-files.txt", "S,drivers\\known.sys\n");
    Source("known-folders.txt", "PF,demo toolbar,a toolbar\n");
    BuildDatabase();
  }

  // The digest of these bytes, as the scan takes it.
  std::string Digest(const std::string& bytes) {
    const fs::path file = dir_ / "digested";
    test::WriteFile(file, bytes);
    return common::FileDigest(file);
  }

  Run ScanImage(const fs::path& image, const std::string& what) {
    return Scan("--image " + Quote(image) + " " + what);
  }
};

constexpr const char* kSystemThreat = "THREAT\tTrojan.System\tC:\\\\Windows\\\\System32\\\\evil.exe\n";
constexpr const char* kStreamThreat =
    "THREAT\tTrojan.Stream\tC:\\\\Users\\\\Demo\\\\Documents\\\\report.txt:payload.exe\n";
constexpr const char* kKnownFile = "SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n";
// The known folder is found whatever its case, and its files are reported below it as the list names it,
// as on a drive.
constexpr const char* kKnownFolderFile = "SUSPICIOUS\tC:\\\\Program Files\\\\demo toolbar\\\\bar.dll\n";

// The data partition's letter comes after C: in partition order; its threat's path ends the same way
// whatever letter the partitions before it took.
bool HasDataThreat(const std::string& out) {
  const std::string start = "THREAT\tTrojan.Data\t";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) {
    return false;
  }
  const std::string path = out.substr(at + start.size(), out.find('\n', at) - at - start.size());
  return path.size() > 2 && path[0] > 'C' && path[0] <= 'Z' && path.substr(1) == ":\\\\Backup\\\\dropper.exe";
}

// Every format holds the same disk, and a Full scan of each finds every threat by its Windows path,
// the known file and the known folder's file, and ends complete.
TEST_F(PexaScanImageTest, FullScanOfEachFormatFindsThePlantedThreats) {
  for (const ImageFormat format :
       {ImageFormat::kRaw, ImageFormat::kSplitRaw, ImageFormat::kE01, ImageFormat::kVmdk, ImageFormat::kVhd,
        ImageFormat::kVhdx, ImageFormat::kQcow2}) {
    SCOPED_TRACE(std::string(test::FormatName(format)));
    const Run run = ScanImage(WindowsDisk().Image(format), "c");
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* line : {kSystemThreat, kStreamThreat, kKnownFile, kKnownFolderFile}) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    EXPECT_TRUE(HasDataThreat(run.out)) << run.out;
    EXPECT_EQ(run.out.find("notepad.exe"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Scan complete.\n"), std::string::npos) << run.err;
  }
}

// Each mode walks what it walks on a drive: Quick the Windows folder (and the known-files pass, whose
// lookups ignore case), Custom only the folders named (and no known-files pass, its first target not
// being the system's).
TEST_F(PexaScanImageTest, EachModeWalksWhatItWalksOnADrive) {
  struct Case {
    const char* what;
    std::vector<const char*> found;
    std::vector<const char*> notFound;
  };
  const Case cases[] = {
      {"a", {kSystemThreat, kKnownFile, kKnownFolderFile}, {kStreamThreat, "Trojan.Data"}},
      // A folder is reported as it was named, as on a drive.
      {"--target 'C:\\USERS\\demo\\DOCUMENTS'",
       {"THREAT\tTrojan.Stream\tC:\\\\USERS\\\\demo\\\\DOCUMENTS\\\\report.txt:payload.exe\n"},
       {kSystemThreat, kKnownFile, kKnownFolderFile}},
      // A folder already walked is not walked again under another name.
      {"--target 'C:\\Windows' --target 'c:\\windows\\system32'",
       {kSystemThreat, kKnownFile},
       {kStreamThreat, "c:\\\\windows"}},
  };
  const fs::path image = WindowsDisk().Image(ImageFormat::kRaw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = ScanImage(image, c.what);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Scan complete.\n"), std::string::npos) << run.err;
    for (const char* line : c.found) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    for (const char* line : c.notFound) {
      EXPECT_EQ(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
  }
}

// A path the image does not hold is refused before the scan, as on a drive.
TEST_F(PexaScanImageTest, ATargetTheImageDoesNotHoldIsRefused) {
  const fs::path image = WindowsDisk().Image(ImageFormat::kRaw);
  struct Case {
    const char* target;
    const char* reason;
  };
  for (const Case& c :
       {Case{"C:\\Nowhere", "it does not exist"}, Case{"C:\\Windows\\win.ini", "it is not a folder"},
        Case{"Q:\\", "it is on no drive of the image"}}) {
    const Run run = ScanImage(image, "--target '" + std::string(c.target) + "'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// What cannot be read is listed with the reason a drive gives; a compressed file is read as Windows
// reads it; a junction leads nowhere twice.
TEST_F(PexaScanImageTest, UnreadableFilesHaveTheirReasonsAndCompressedOnesAreRead) {
  const fs::path unreadable = dir_ / "unreadable.txt";
  const Run run =
      ScanImage(WindowsDisk().Image(ImageFormat::kVhdx), "--unreadable " + Quote(unreadable) + " c");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("THREAT\tTrojan.Packed\tC:\\\\Windows\\\\Packed\\\\packed.exe\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Documents and Settings"), std::string::npos) << run.out;
  EXPECT_EQ(test::ReadFile(unreadable),
            "C:\\\\Users\\\\Demo\\\\OneDrive\\\\cloud.exe\ta cloud placeholder (not on this disk)\r\n"
            "C:\\\\Users\\\\Demo\\\\Secret\\\\sealed.exe\tencrypted by Windows (EFS)\r\n");
  EXPECT_NE(run.err.find("Not read: 2"), std::string::npos) << run.err;
}

// --digests holds every executable examined, streams included; the summary names the image.
TEST_F(PexaScanImageTest, DigestsAndSummaryAreThoseOfADrive) {
  const fs::path image = WindowsDisk().Image(ImageFormat::kQcow2);
  const fs::path digests = dir_ / "digests.txt";
  const Run run = ScanImage(image, "--digests " + Quote(digests) + " c");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string written = test::ReadFile(digests);
  for (const char* bytes : {"MZ a clean notepad", "MZ the threat in System32", "MZ the threat in a stream",
                            "MZ a toolbar in a known folder", "MZ the threat on the data partition"}) {
    EXPECT_NE(written.find(Digest(bytes)), std::string::npos) << bytes;
  }
  EXPECT_EQ(written.find(Digest("[ZoneTransfer]\r\nZoneId=3\r\n")), std::string::npos);
  EXPECT_NE(run.err.find("Scanned: C: (" + image.string()), std::string::npos) << run.err;
}

// An image cut short or with its Windows partition overwritten is scanned as far as it can be read and
// ends not clean, each partition it could not read named with the reason, never with a crash.
TEST_F(PexaScanImageTest, ADamagedOrTruncatedImageEndsWithItsReasons) {
  const fs::path raw = WindowsDisk().Image(ImageFormat::kRaw);
  const std::vector<test::BuiltPartition> partitions = WindowsDisk().Partitions();
  const auto windows = std::find_if(partitions.begin(), partitions.end(), [](const test::BuiltPartition& p) {
    return p.role == test::PartitionRole::kBasicData;
  });
  ASSERT_NE(windows, partitions.end());
  struct Case {
    const char* what;
    fs::path image;
    const char* reason;
  };
  const Case cases[] = {
      {"cut in the Windows partition",
       test::TruncatedCopy(raw, dir_ / "cut.raw", windows->offset + windows->size / 2),
       "the image ends before this partition does"},
      // All but the boot sector: the file system's own records are gone.
      {"Windows partition overwritten",
       test::DamagedCopy(raw, dir_ / "damaged.raw", windows->offset + 4096, windows->size - 4096),
       "no file system it can read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = ScanImage(c.image, "c");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("Not scanned: partition 3 (" + c.image.string() + "): " + c.reason),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Scan not complete: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(kSystemThreat), std::string::npos) << run.out;
  }
}

// A BitLocker partition without its key is named in the summary, and the scan is not clean.
TEST_F(PexaScanImageTest, ABitLockerPartitionWithoutItsKeyMakesTheScanIncomplete) {
  const Run run = ScanImage(DiskWithBitLocker().Image(ImageFormat::kRaw), "c");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find(kSystemThreat), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Trojan.Locked"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("encrypted by BitLocker: not unlocked"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Scan complete."), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pexa
