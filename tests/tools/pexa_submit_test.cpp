// pexa-submit as a black box: a program directory with vendor.ini and a drive map, the real FTP server,
// what the program prints and how it exits.

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/ftp_server.h"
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

}  // namespace
}  // namespace pexa
