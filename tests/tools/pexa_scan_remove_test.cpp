// pexa-scan --remove as a black box: a program directory with a database set built by pexa-sigtool and
// a copy of the real force-delete helper, a Windows drive on disk, a private runtime folder; what it
// prints, what is left on the drive and in his.log, and that the driver service is gone afterwards.

#include <gtest/gtest.h>

#include "common/file_digest.h"
#include "common/short_date.h"
#include "platform/file_attributes.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

const fs::path kBuildProgramDir = PEXA_PROGRAM_DIR;

class PexaScanRemoveTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "removal needs root, and so does setting up a run without it";
    }
    fs::create_directories(program_ / "data");
    fs::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini");
    fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
    test::MakeFolders(drive_, {"Windows/System32", "Users/Demo"});
    test::MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
    evil_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    worse_ = Put("Windows/worse.exe", "MZ another made-up threat");
    Put("Windows/clean.exe", "MZ a clean file");
    test::WriteFile(source_ / "threats.txt",
                    FileDigest(evil_) + ",Trojan.Made.Up\n" + FileDigest(worse_) + ",Worm.Made.Up\n");
    const auto built =
        test::RunCommand(Quote(kBuildProgramDir / "pexa-sigtool") + " --program-dir " + Quote(program_) +
                         " build " + Quote(source_) + " " + Quote(program_) + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
    test::WriteFile(program_ / "his.log", "Old.Threat,C:\\old.exe,1/2/2025\r\n");
  }

  static std::string Quote(const fs::path& path) { return test::ShellQuote(path.string()); }

  fs::path Put(const std::string& relative, std::string_view content) {
    test::WriteFile(drive_ / relative, content);
    return drive_ / relative;
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // `prefix` runs before the scanner on the command line (setpriv for a run without root).
  Run Scan(const std::string& prefix = "") {
    const auto err = dir_ / "stderr.txt";
    const auto result =
        test::RunCommand("env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo PEXA_RUNTIME_DIR=" + Quote(runtime_) +
                         " " + prefix + " " + Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " +
                         Quote(program_) + " --remove a 2>" + Quote(err));
    return {result.status, result.output, test::ReadFile(err)};
  }

  // No service record, no run lock held, no device: the run cleaned up after itself.
  void ExpectNoServiceLeft() const {
    EXPECT_FALSE(fs::exists(runtime_ / "PexaScan.service"));
    EXPECT_FALSE(fs::exists(runtime_ / "PexaScan.run"));
    EXPECT_FALSE(fs::exists(runtime_ / "DELETEFILE_DeviceName"));
  }

  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path drive_ = dir_ / "drive_c";
  fs::path source_ = dir_ / "source";
  fs::path runtime_ = dir_ / "run";
  fs::path evil_;
  fs::path worse_;
};

TEST_F(PexaScanRemoveTest, EveryThreatIsRemovedAndLogged) {
  const bool flags = platform::SupportsInodeFlags(evil_);
  if (flags) {
    ASSERT_TRUE(platform::SetImmutable(evil_, true));
  }
  const Run run = Scan();
  if (fs::exists(evil_) && flags) {
    platform::SetImmutable(evil_, false);  // let the fixture go
  }
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\Windows\\System32\\evil.exe\n"
            "THREAT\tWorm.Made.Up\tC:\\Windows\\worse.exe\n"
            "REMOVED\tTrojan.Made.Up\tC:\\Windows\\System32\\evil.exe\tgone\n"
            "REMOVED\tWorm.Made.Up\tC:\\Windows\\worse.exe\tgone\n")
      << (flags ? "" : "note: no inode flags here, so evil.exe was not immutable");
  EXPECT_FALSE(fs::exists(evil_));
  EXPECT_FALSE(fs::exists(worse_));
  EXPECT_TRUE(fs::exists(drive_ / "Windows/clean.exe"));
  const std::string today = ShortDate();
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
  const Run run = Scan();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Cannot open file \"" + (program_ / "his.log").string() + "\""), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("REMOVED\tWorm.Made.Up\tC:\\Windows\\worse.exe\tgone\n"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(worse_));
  EXPECT_FALSE(fs::exists(program_ / "his.log"));
  ExpectNoServiceLeft();
}

TEST_F(PexaScanRemoveTest, WithoutRootTheFilesStay) {
  // Let "nobody" reach and use the program directory, so that only the missing rights matter.
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(program_, fs::perms::all);
  for (const char* file : {"his.log", "vendor.ini"}) {
    fs::permissions(program_ / file, fs::perms::all);
  }
  const Run run = Scan("setpriv --reuid=65534 --regid=65534 --clear-groups");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Made.Up\tC:\\Windows\\System32\\evil.exe\tstill there\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("REMOVED\tWorm.Made.Up\tC:\\Windows\\worse.exe\tstill there\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(evil_));
  EXPECT_TRUE(fs::exists(worse_));
  // The rows count as removed all the same, as in the window.
  EXPECT_NE(test::ReadFile(program_ / "his.log").find("Worm.Made.Up,C:\\Windows\\worse.exe,"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(runtime_)) << "no runtime folder, no service";
}

}  // namespace
}  // namespace pexa
