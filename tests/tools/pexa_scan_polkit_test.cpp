// pexa-scan --remove run by an ordinary user ("nobody"): the removal helper is started through pkexec,
// and the real polkit decides, by a rule of the test's own that allows that user, or one that denies.
// Needs root to set this up, pkexec and polkitd; skips with the reason otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/file_digest.h"
#include "common/short_date.h"
#include "platform/process.h"
#include "tests/support/polkit_authority.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;

bool Answers(const std::string& question) {
  return test::RunCommand(question + " >/dev/null 2>&1").status == 0;
}

class PexaScanPolkitTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (const auto why = test::PolkitAuthority::Unavailable()) {
      GTEST_SKIP() << *why;
    }
    // The scan runs as nobody: it must reach the program directory, the helper and the drive, and may
    // write what the scanner writes, but cannot delete the threats itself.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
    test::MakeFolders(drive_, {"Windows/System32"});
    evil_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    Source("threats.txt", common::FileDigest(evil_) + ",Trojan.Made.Up\n");
    BuildDatabase();
    test::WriteFile(program_ / "his.log", "");
    fs::permissions(program_, fs::perms::all);
    for (const char* file : {"his.log", "vendor.ini"}) {
      fs::permissions(program_ / file, fs::perms::all);
    }
    fs::create_directory(runtime_);
    ASSERT_EQ(::chown(runtime_.c_str(), kNobody, kNobody), 0);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  }

  void TearDown() override { authority_.reset(); }

  // The helper's action, with a rule that allows or denies nobody, in force.
  void Authority(bool allow) {
    authority_ = std::make_unique<test::PolkitAuthority>(program_ / "PexaScan.sys", "nobody", allow, dir_.Path());
    std::string why;
    ASSERT_TRUE(authority_->Start(why)) << why;
  }

  Run RemovingScanAsNobody() {
    return Scan("--remove a", "PEXA_RUNTIME_DIR=" + Quote(runtime_) +
                                  " setpriv --reuid=65534 --regid=65534 --clear-groups");
  }

  fs::path runtime_ = dir_ / "run";
  fs::path evil_;
  std::unique_ptr<test::PolkitAuthority> authority_;
};

TEST_F(PexaScanPolkitTest, AllowedByPolkitTheHelperRemovesForTheUser) {
  Authority(true);
  ASSERT_FALSE(Answers("setpriv --reuid=65534 --regid=65534 --clear-groups rm -f " + Quote(evil_)))
      << "the user must not be able to delete the threat alone";
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tgone\n")
      << run.err;
  EXPECT_FALSE(fs::exists(evil_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"),
            "Trojan.Made.Up,C:\\Windows\\System32\\evil.exe," + common::ShortDate() + "\r\n");
  // The helper was stopped by the user who started it, and its files went with the service.
  EXPECT_TRUE(fs::is_empty(runtime_)) << "left in the runtime folder";
  // The helper started for this folder (the bracket keeps pgrep's own shell from matching).
  EXPECT_FALSE(Answers("pgrep -f '[-]-for-user " + runtime_.string() + "'")) << "the helper still runs";
}

TEST_F(PexaScanPolkitTest, DeniedByPolkitEveryFileStaysWithTheRefusalAsItsReason) {
  Authority(false);
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tstill there\t"
                         "the administrator's consent was refused (Error executing command as another user: "
                         "Not authorized)\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_TRUE(fs::exists(evil_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"), "") << "nothing that stayed is logged";
  EXPECT_TRUE(fs::is_empty(runtime_)) << "left in the runtime folder";
}

}  // namespace
}  // namespace pexa
