// pexa-submit as a black box: a program directory with vendor.ini and a drive map, the real FTP server,
// what the program prints and how it exits.

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/ftp_server.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::RunCommand;
using test::ShellQuote;

const std::string kSubmit = std::string(PEXA_PROGRAM_DIR) + "/pexa-submit";

class PexaSubmitTest : public testing::Test {
 protected:
  PexaSubmitTest() {
    test::WriteFile(drive_ / "Windows/evil.dll", "MZ evil");
    test::WriteFile(dir_ / "native/tool.exe", "MZ tool");
    test::MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
  }
  test::CommandResult Submit(const FtpServer& server, const std::string& arguments) {
    test::WriteFile(program_ / "vendor.ini", "[Samples]\nPassword=v3q8r2m7t\n" + server.VendorSection());
    return RunCommand(ShellQuote(kSubmit) + " --program-dir " + ShellQuote(program_.string()) + " " +
                      arguments + " 2>" + ShellQuote((dir_ / "stderr").string()));
  }
  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path drive_ = dir_ / "drive_c";
};

TEST_F(PexaSubmitTest, WindowsAndNativePathsAreSent) {
  FtpServer server;
  const auto run = Submit(server, "--contact me@example.org 'C:\\Windows\\evil.dll' " +
                                      ShellQuote((dir_ / "native/tool.exe").string()));
  ASSERT_EQ(run.status, 0) << test::ReadFile(dir_ / "stderr");
  std::smatch sent;
  ASSERT_TRUE(std::regex_match(run.output, sent, std::regex("SENT\t(\\d+@me@example\\.org\\.7z)\t(\\d+)\n")))
      << run.output;
  const fs::path stored = server.Root() / "dirtro" / sent[1].str();
  EXPECT_EQ(std::to_string(fs::file_size(stored)), sent[2].str());
  const auto listed = RunCommand("7zz l -slt -p- " + ShellQuote(stored.string())).output;
  EXPECT_NE(listed.find("Path = evil.dll\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Path = tool.exe\n"), std::string::npos) << listed;
  EXPECT_TRUE(fs::is_empty(program_ / "Temp"));
}

TEST_F(PexaSubmitTest, FailuresExitTwoWithAMessage) {
  FtpServer server;
  FtpServer readOnly(FtpServer::Mode::ReadOnly);
  const struct {
    const FtpServer* server;
    std::string arguments;
    std::string message;  // what standard error must say
  } cases[] = {
      {&server, "", "usage: pexa-submit"},                         // no file
      {&server, "--bogus x", "usage: pexa-submit"},                // unknown option
      {&server, "'Q:\\nowhere\\x.exe'", "not on a mapped drive"},  // no such drive
      {&server, ShellQuote((dir_ / "missing").string()),           // cannot be read
       "Cannot read " + (dir_ / "missing").string() + ": No such file or directory"},
      {&readOnly, "'C:\\Windows\\evil.dll'",
       "The server answered \"550 Not enough privileges.\""},  // store refused
  };
  for (const auto& c : cases) {
    const auto run = Submit(*c.server, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.output, "") << c.arguments;
    const std::string error = test::ReadFile(dir_ / "stderr");
    EXPECT_NE(error.find(c.message), std::string::npos) << c.arguments << ": " << error;
    EXPECT_EQ(error.find("firewall"), std::string::npos) << error;
    EXPECT_EQ(error.find("inet_ntop"), std::string::npos) << error;
  }
  EXPECT_TRUE(server.Log().empty());
  EXPECT_TRUE(readOnly.Files("dirtro").empty());
}

// Run as root on paths a user chose, the tool must not hand over what a user's link points at: a link on
// drive C: leading out of it (here to a file only its owner may read, as /etc/shadow is) is not packed,
// named by Windows path or native path; nothing is sent. A relative link that stays on the drive is
// followed, as the scan follows it. The profile folder and its links belong to a second user made for
// the test where it can be (as root); elsewhere they are the test's own, which changes nothing here.
TEST_F(PexaSubmitTest, ALinkLeadingOutOfItsDriveIsNotSent) {
  FtpServer server;
  test::WriteFile(dir_ / "shadow", "root:secret");
  fs::permissions(dir_ / "shadow", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(drive_ / "Users/bob");
  fs::create_symlink(dir_ / "shadow", drive_ / "Users/bob/evil.exe");
  fs::create_symlink("../../Windows/evil.dll", drive_ / "Users/bob/inside.exe");
  std::string noSecondUser;
  const std::unique_ptr<test::SecondUser> bob = test::SecondUser::Make(noSecondUser);
  if (bob) {
    for (const char* entry : {"Users/bob", "Users/bob/evil.exe", "Users/bob/inside.exe"}) {
      bob->Own(drive_ / entry);
    }
  }
  const std::string refused = "Cannot read " + (drive_ / "Users/bob/evil.exe").string() +
                              ": A symbolic link on the way leads out of the drive";
  for (const std::string& evil :
       {std::string("'C:\\Users\\bob\\evil.exe'"), ShellQuote((drive_ / "Users/bob/evil.exe").string())}) {
    const auto run = Submit(server, "'C:\\Windows\\evil.dll' " + evil);
    EXPECT_EQ(run.status, 2) << evil;
    EXPECT_EQ(run.output, "") << evil;
    EXPECT_NE(test::ReadFile(dir_ / "stderr").find(refused), std::string::npos)
        << test::ReadFile(dir_ / "stderr");
  }
  EXPECT_TRUE(server.Log().empty());

  const auto inside = Submit(server, "'C:\\Users\\bob\\inside.exe'");
  ASSERT_EQ(inside.status, 0) << test::ReadFile(dir_ / "stderr");
  const std::vector<std::string> stored = server.Files("dirtro");
  ASSERT_EQ(stored.size(), 1U);
  const auto content =
      RunCommand("7zz x -so -pv3q8r2m7t " + ShellQuote((server.Root() / "dirtro" / stored[0]).string()) +
                 " inside.exe 2>/dev/null");
  EXPECT_EQ(content.output, "MZ evil");
}

}  // namespace
}  // namespace pexa
