// Root runs a system-wide installation's pexa-scan with its program directory inside a local user's
// folder (XDG_DATA_HOME, as `sudo -E` passes it on). The user swaps that folder for a link to a folder
// of their own while the scan runs; the helper started for the removal must never be the user's.
//
// The swap is made at a moment the scanner cannot have passed: its standard output is a pipe of one
// page, which the threats it prints before any removal overfill, so it waits on the pipe until the test
// has swapped the folder and only then reads on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "common/file_digest.h"
#include "tests/support/second_user.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

class SwappedProgramFolderTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    std::string whyNot;
    user_ = test::SecondUser::Make(whyNot);
    if (!user_) {
      GTEST_SKIP() << "the attack needs a second local user: " << whyNot;
    }
    // The installation: root's, marked system-wide, holding the real helper.
    for (const char* program : {"pexa-scan", "PexaScan.sys"}) {
      fs::copy_file(kBuildProgramDir / program, program_ / program);
    }
    test::WriteFile(program_ / "system-wide", "");
    test::WriteFile(program_ / "his.log", "");
    test::MakeFolders(drive_, {"Windows"});
    // Enough threats that what the scan prints before it removes any overfills a pipe of one page.
    for (int i = 0; i < 60; ++i) {
      Put("Windows/" + std::string(150, 'a') + std::to_string(i) + ".exe", "MZ a made-up threat");
    }
    Source("threats.txt",
           common::FileDigest(drive_ / "Windows" / (std::string(150, 'a') + "0.exe")) + ",Trojan.Made.Up\n");
    BuildDatabase();
    // The user's own folders, which root reaches through the test's folder.
    fs::permissions(dir_.Path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::create_directories(mine_);
    fs::create_directories(xdg_);
    test::WriteFile(mine_ / "PexaScan.sys", "#!/bin/sh\nid -u > " + (mine_ / "ran-as").string() + "\n");
    fs::permissions(mine_ / "PexaScan.sys",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    for (const fs::path& entry : {xdg_, mine_, mine_ / "PexaScan.sys"}) {
      user_->Own(entry);
    }
  }

  // What the user does: their program folder aside, a link to a folder of their own in its place.
  void SwapAsTheUser() const {
    const fs::path folder = xdg_ / "pexa-vazazaruzir";
    test::RunCommand("setpriv --reuid=" + std::to_string(user_->Uid()) +
                     " --regid=" + std::to_string(user_->Gid()) + " --clear-groups sh -c " +
                     test::ShellQuote("mv " + Quote(folder) + " " + Quote(xdg_ / "aside") + "; ln -s " +
                                      Quote(mine_) + " " + Quote(folder)));
  }

  struct Outcome {
    int status = -1;
    std::string err;
  };

  // Root's `pexa-scan --remove a` of the installation, the user's folder as its XDG_DATA_HOME; the
  // user swaps the folder once the scan has printed its first threat (or ended).
  [[nodiscard]] Outcome RunAndSwap() const {
    std::array<int, 2> out{};
    EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    EXPECT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    const fs::path err = dir_ / "stderr.txt";
    const std::string command =
        "exec env PEXA_WINUSER=Demo PEXA_DOSDEVICES=" + Quote(program_ / "dosdevices") +
        " PEXA_RUNTIME_DIR=" + Quote(dir_ / "run") + " XDG_DATA_HOME=" + Quote(xdg_) + " " +
        Quote(program_ / "pexa-scan") + " --remove a 2>" + Quote(err);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execl("/bin/sh", "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char first = 0;
    const ssize_t got = ::read(out[0], &first, 1);  // the scan is over, and nothing removed yet
    SwapAsTheUser();
    std::array<char, 4096> rest{};
    while (got > 0 && ::read(out[0], rest.data(), rest.size()) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(err)};
  }

  std::unique_ptr<test::SecondUser> user_;
  fs::path xdg_ = dir_ / "home" / "xdg";
  fs::path mine_ = dir_ / "home" / "mine";
};

TEST_F(SwappedProgramFolderTest, RootNeverStartsTheUsersHelperAndSaysWhy) {
  const Outcome outcome = RunAndSwap();
  EXPECT_FALSE(fs::exists(mine_ / "ran-as"))
      << "root ran the user's program, as uid " << test::ReadFile(mine_ / "ran-as");
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_NE(outcome.err.find("pexa-scan: Run as root, the programs refuse the folder " +
                             (xdg_ / "pexa-vazazaruzir").string() + ": a user other than root can write " +
                             xdg_.string() + " above it"),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(xdg_ / "aside")) << "root made its folder inside the user's";
}

}  // namespace
}  // namespace pexa
