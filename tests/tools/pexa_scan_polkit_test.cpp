// pexa-scan --remove run by an ordinary user ("nobody"): the removal helper is started through pkexec,
// and the real polkit decides, by a rule of the test's own that allows that user, or one that denies.
// Needs root to set this up, pkexec and polkitd; skips with the reason otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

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

  // The helper's action, with a rule that allows or denies nobody, or asks for the password, in force.
  void Authority(bool allow) {
    Authority(allow ? test::PolkitAuthority::Rule::Allow : test::PolkitAuthority::Rule::Deny);
  }
  void Authority(test::PolkitAuthority::Rule rule) {
    authority_ =
        std::make_unique<test::PolkitAuthority>(program_ / "PexaScan.sys", "nobody", rule, dir_.Path());
    std::string why;
    ASSERT_TRUE(authority_->Start(why)) << why;
  }

  // Without a terminal of its own, as from a desktop's menu: pkexec cannot ask on one.
  Run RemovingScanAsNobody() {
    return Scan("--remove a", "PEXA_RUNTIME_DIR=" + Quote(runtime_) +
                                  " setsid -w setpriv --reuid=65534 --regid=65534 --clear-groups");
  }

  fs::path runtime_ = dir_ / "run";
  fs::path evil_;
  std::unique_ptr<test::PolkitAuthority> authority_;
};

// Nobody could have given the consent: polkit would ask for the password, but no agent runs to ask it
// through. The user is told that, and what to do, rather than that the administrator refused.
TEST_F(PexaScanPolkitTest, WithNoAgentToAskThroughTheUserIsToldWhatToDo) {
  Authority(test::PolkitAuthority::Rule::Ask);
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("\tstill there\tno one could be asked for the administrator's consent: start your "
                         "desktop's authentication agent, or run `sudo pexa-scan --remove`\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_TRUE(fs::exists(evil_));
}

// The drive is a real NTFS, mounted by root, whose files the user cannot delete: the administrator's
// consent lets the helper remove the threat the user's scan found there.
TEST_F(PexaScanPolkitTest, AllowedByPolkitAThreatOnAWindowsDriveIsRemovedForTheUser) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no FUSE device here (/dev/fuse), so ntfs-3g cannot mount";
  }
  if (!Answers("command -v mkntfs && command -v ntfs-3g")) {
    GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfs-3g) are not installed";
  }
  const fs::path image = dir_ / "windows.img";
  const fs::path mount = dir_ / "ntfs";
  fs::create_directory(mount);
  ASSERT_TRUE(Answers("truncate -s 16M " + Quote(image) + " && mkntfs -F -q -f " + Quote(image) +
                      " && ntfs-3g -o umask=022 " + Quote(image) + " " + Quote(mount)));
  const std::string unmount = "umount " + Quote(mount);
  class Unmount {
   public:
    explicit Unmount(std::string command) : command_(std::move(command)) {}
    Unmount(const Unmount&) = delete;
    Unmount& operator=(const Unmount&) = delete;
    Unmount(Unmount&&) = delete;
    Unmount& operator=(Unmount&&) = delete;
    ~Unmount() { test::RunCommand(command_); }

   private:
    std::string command_;
  };
  const Unmount unmountAtEnd(unmount);
  test::MakeFolders(mount, {"Windows/System32"});
  const fs::path threat = mount / "Windows/System32/evil.exe";
  test::WriteFile(threat, "MZ a made-up threat");
  fs::remove(program_ / "dosdevices/c:");
  fs::create_directory_symlink(mount, program_ / "dosdevices/c:");
  Authority(true);
  ASSERT_FALSE(Answers("setpriv --reuid=65534 --regid=65534 --clear-groups rm -f " + Quote(threat)))
      << "the user must not be able to delete the threat alone";
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tgone\n")
      << run.err;
  EXPECT_FALSE(fs::exists(threat));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"),
            "Trojan.Made.Up,C:\\Windows\\System32\\evil.exe," + common::ShortDate() + "\r\n");
  // The helper was stopped by the user who started it, and its files went with the service.
  EXPECT_TRUE(fs::is_empty(runtime_)) << "left in the runtime folder";
  // The helper started for this folder (the bracket keeps pgrep's own shell from matching).
  EXPECT_FALSE(Answers("pgrep -f '[-]-for-user " + runtime_.string() + "'")) << "the helper still runs";
}

// The user's own database and drive map name a file of root's on the host's file system as a threat:
// the administrator's consent to the removal does not make the helper delete it.
TEST_F(PexaScanPolkitTest, AllowedByPolkitAFileOfRootsOnTheHostStaysWithTheReason) {
  Authority(true);
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tstill there\t"
                         "neither on a Windows file system nor the user's own file\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_TRUE(fs::exists(evil_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"), "") << "nothing that stayed is logged";
}

// A drive map that makes the system a Windows drive (C=/etc, or C=/) removes nothing from it, whatever
// the user's database names and the administrator agreed to.
TEST_F(PexaScanPolkitTest, ADriveMapOfTheSystemRemovesNothingFromIt) {
  const fs::path folder = "/etc/pexa-test-" + std::to_string(::getpid());
  fs::create_directory(folder);
  class RemoveFolder {
   public:
    explicit RemoveFolder(fs::path folder) : folder_(std::move(folder)) {}
    RemoveFolder(const RemoveFolder&) = delete;
    RemoveFolder& operator=(const RemoveFolder&) = delete;
    RemoveFolder(RemoveFolder&&) = delete;
    RemoveFolder& operator=(RemoveFolder&&) = delete;
    ~RemoveFolder() { fs::remove_all(folder_); }

   private:
    fs::path folder_;
  };
  const RemoveFolder removeAtEnd(folder);
  test::WriteFile(folder / "planted.exe", "MZ a system file named as a threat");
  Source("threats.txt", common::FileDigest(folder / "planted.exe") + ",Trojan.Planted\n");
  // Root builds the set only into a folder no one else can write; the user gets it back after.
  fs::permissions(program_, fs::perms::owner_all, fs::perm_options::replace);
  BuildDatabase();
  fs::permissions(program_, fs::perms::all);
  Authority(true);
  for (const auto& [drive, target] :
       {std::pair{std::string("C=/etc"), "C:\\" + folder.filename().string()},
        std::pair{std::string("C=/"), "C:\\etc\\" + folder.filename().string()}}) {
    const Run run =
        Scan("--drive " + drive + " --remove --target " + test::ShellQuote(target),
             "PEXA_RUNTIME_DIR=" + Quote(runtime_) + " setpriv --reuid=65534 --regid=65534 --clear-groups");
    EXPECT_EQ(run.status, 2) << drive << ": " << run.out << run.err;
    EXPECT_NE(run.out.find("\tstill there\ta file of the installed system (/etc)\n"), std::string::npos)
        << drive << ": " << run.out << run.err;
    EXPECT_TRUE(fs::exists(folder / "planted.exe")) << drive;
  }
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

// One "yes" is one removal: the shipped action asks the administrator every time, in every kind of
// session, and never keeps a consent for the next start.
TEST(RemovalActionTest, AsksTheAdministratorEveryTimeInEverySession) {
  const std::string policy =
      test::ReadFile(fs::path(PEXA_SOURCE_DIR) / "dist/polkit/org.pexa.vazazaruzir.policy.in");
  for (const char* session : {"allow_any", "allow_inactive", "allow_active"}) {
    const std::string setting = std::string("<") + session + ">auth_admin</" + session + ">";
    EXPECT_NE(policy.find(setting), std::string::npos) << session << " must be auth_admin";
  }
  EXPECT_EQ(policy.find("_keep"), std::string::npos) << "no consent is kept";
}

}  // namespace
}  // namespace pexa
