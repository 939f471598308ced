// pexa-scan --remove as a black box: a program directory with a database set built by pexa-sigtool and
// a copy of the real force-delete helper, a Windows drive on disk, a private runtime folder; what it
// prints, what is left on the drive and in his.log, and that the driver service is gone afterwards.

#include <gtest/gtest.h>

#include "common/file_digest.h"
#include "common/short_date.h"
#include "platform/file_attributes.h"
#include "platform/process.h"
#include "scanner/engine/driver_control.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

class PexaScanRemoveTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "removal needs root, and so does setting up a run without it";
    }
    fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
    test::MakeFolders(drive_, {"Windows/System32", "Users/Demo"});
    evil_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    worse_ = Put("Windows/worse.exe", "MZ another made-up threat");
    Put("Windows/clean.exe", "MZ a clean file");
    Source("threats.txt",
           common::FileDigest(evil_) + ",Trojan.Made.Up\n" + common::FileDigest(worse_) + ",Worm.Made.Up\n");
    BuildDatabase();
    test::WriteFile(program_ / "his.log", "Old.Threat,C:\\old.exe,1/2/2025\r\n");
  }

  // A Quick scan that removes what it finds; `launcher` runs the scanner (setpriv for a run without root).
  Run RemovingScan(const std::string& launcher = "") {
    return Scan("--remove a", "PEXA_RUNTIME_DIR=" + Quote(runtime_) + " " + launcher);
  }

  // No service record, no run lock held, no device: the run cleaned up after itself.
  void ExpectNoServiceLeft() const {
    EXPECT_FALSE(fs::exists(runtime_ / "PexaScan.service"));
    EXPECT_FALSE(fs::exists(runtime_ / "PexaScan.run"));
    EXPECT_FALSE(fs::exists(runtime_ / "DELETEFILE_DeviceName"));
  }

  fs::path runtime_ = dir_ / "run";
  fs::path evil_;
  fs::path worse_;
};

TEST_F(PexaScanRemoveTest, EveryThreatIsRemovedAndLogged) {
  const bool flags = platform::SupportsInodeFlags(evil_);
  if (flags) {
    ASSERT_TRUE(platform::SetImmutable(evil_, true));
  }
  const Run run = RemovingScan();
  if (fs::exists(evil_) && flags) {
    platform::SetImmutable(evil_, false);  // let the fixture go
  }
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "THREAT\tWorm.Made.Up\tC:\\\\Windows\\\\worse.exe\n"
            "REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tgone\n"
            "REMOVED\tWorm.Made.Up\tC:\\\\Windows\\\\worse.exe\tgone\n")
      << (flags ? "" : "note: no inode flags here, so evil.exe was not immutable");
  EXPECT_FALSE(fs::exists(evil_));
  EXPECT_FALSE(fs::exists(worse_));
  EXPECT_TRUE(fs::exists(drive_ / "Windows/clean.exe"));
  const std::string today = common::ShortDate();
  EXPECT_EQ(test::ReadFile(program_ / "his.log"),
            "Old.Threat,C:\\old.exe,1/2/2025\r\n"
            "Trojan.Made.Up,C:\\Windows\\System32\\evil.exe," +
                today +
                "\r\n"
                "Worm.Made.Up,C:\\Windows\\worse.exe," +
                today + "\r\n");
  ExpectNoServiceLeft();
}

TEST_F(PexaScanRemoveTest, AMissingLogIsReportedAfterTheFilesWent) {
  fs::remove(program_ / "his.log");
  const Run run = RemovingScan();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Cannot open file \"" + (program_ / "his.log").string() + "\""), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("REMOVED\tWorm.Made.Up\tC:\\\\Windows\\\\worse.exe\tgone\n"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(worse_));
  EXPECT_FALSE(fs::exists(program_ / "his.log"));
  ExpectNoServiceLeft();
}

// A threat in a folder named "a<LF>Z:" is removed like any other, but its record would put a line of
// the folder's choosing into his.log: it is left out, standard error says which and why, and the run
// fails as it does when the log cannot be written.
TEST_F(PexaScanRemoveTest, ARecordWithALineBreakIsLeftOutOfTheLogAndReported) {
  const fs::path odd = Put("Windows/a\nZ:/etc/shadow", "MZ another made-up threat");
  const Run run = RemovingScan();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(worse_));
  EXPECT_NE(run.err.find("\"Worm.Made.Up,C:\\\\Windows\\\\a\\nZ:\\\\etc\\\\shadow," + common::ShortDate() +
                         "\" is left out of his.log: its name holds a line break.\n"),
            std::string::npos)
      << run.err;
  const std::string log = test::ReadFile(program_ / "his.log");
  EXPECT_EQ(log.find("a\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Worm.Made.Up,C:\\Windows\\worse.exe,"), std::string::npos) << log;
  ExpectNoServiceLeft();
}

TEST_F(PexaScanRemoveTest, WithoutAHelperTheFilesStayAndTheRunFails) {
  // Let "nobody" reach and use the program directory, but not make the runtime folder the helper's
  // service needs, so that no helper can be started.
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(program_, fs::perms::all);
  for (const char* file : {"his.log", "vendor.ini"}) {
    fs::permissions(program_ / file, fs::perms::all);
  }
  const Run run = RemovingScan("setpriv --reuid=65534 --regid=65534 --clear-groups");
  EXPECT_EQ(run.status, 2) << "threats are still there: " << run.err;
  const std::string reason = "\tstill there\tthe removal helper could not be started: its runtime folder " +
                             runtime_.string() + " cannot be made or is not the user's own\n";
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe" + reason),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("REMOVED\tWorm.Made.Up\tC:\\\\Windows\\\\worse.exe" + reason), std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(evil_));
  EXPECT_TRUE(fs::exists(worse_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"), "Old.Threat,C:\\old.exe,1/2/2025\r\n")
      << "nothing that stayed is logged";
  EXPECT_FALSE(fs::exists(runtime_)) << "no runtime folder, no service";
}

TEST_F(PexaScanRemoveTest, AThreatBehindAFolderLinkIsNotRemovedAndTheRunFails) {
  // The scan finds the file through a link inside the drive; root deletes nothing behind a link.
  fs::create_directory_symlink(drive_ / "Windows", drive_ / "Users/Demo/Linked");
  const Run run = Scan("--remove --target 'C:\\Users\\Demo\\Linked'", "PEXA_RUNTIME_DIR=" + Quote(runtime_));
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tWorm.Made.Up\tC:\\\\Users\\\\Demo\\\\Linked\\\\worse.exe\tstill there\t"
                         "a symbolic link on the path\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(worse_));
  ExpectNoServiceLeft();
}

}  // namespace
}  // namespace pexa
