// The console's sample submission against the real development FTP server: what reaches "dirtro" under
// which name, what the archive holds (checked with 7zz), and how each failure ends.

#include "console/engine/sample_submission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "tests/support/ftp_server.h"
#include "tests/support/temp_dir.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::RunCommand;
using test::ShellQuote;
using test::WriteFile;

constexpr const char* kPassword = "v3q8r2m7t";

// Three samples in separate folders, two of them with the bare name one.dll, and a program
// directory whose Temp folder is searched for leftovers after a submission.
class SampleSubmissionTest : public testing::Test {
 protected:
  SampleSubmissionTest() {
    WriteFile(dir_ / "c/Windows/one.dll", "MZ one");
    WriteFile(dir_ / "d/Tools/two.exe", "MZ two");
    WriteFile(dir_ / "d/Other/one.dll", "MZ another one");
    // TempFiles() iterates this folder, and a directory_iterator throws when its folder is
    // missing.
    fs::create_directories(program_ / "Temp");
  }

  [[nodiscard]] SampleSubmissionSettings Settings(int port) const {
    net::UploadSettings upload{"127.0.0.1", port, FtpServer::kUser, FtpServer::kPassword, {}};
    // Short timeouts keep a server that does not answer from holding up the tests for long.
    upload.timeouts.connect = std::chrono::seconds(5);
    upload.timeouts.stall = std::chrono::seconds(2);
    return {program_, platform::DriveMap::RootOnly(), kPassword, upload};
  }

  [[nodiscard]] std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_ / "Temp")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The file names an archive lists without a password.
  static std::vector<std::string> Names(const fs::path& archive) {
    // -slt prints a "Path = " line for the archive and then one for each entry. -p- supplies "-"
    // as the password, so 7zz does not stop to ask for one; the listing still works because the
    // names, unlike the contents, are not encrypted.
    const auto listed = RunCommand("7zz l -slt -p- " + ShellQuote(archive.string()));
    std::vector<std::string> names;
    // With multiline, ^ and $ match at each line of the output instead of only at its two ends.
    static const std::regex path("^Path = (.*)$", std::regex::multiline);
    for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), path);
         it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1]);
    }
    // Output without a Path line leaves the vector empty, where erasing begin() would be
    // undefined.
    if (!names.empty()) {
      names.erase(names.begin());  // the archive itself
    }
    return names;
  }
  static test::CommandResult Content(const fs::path& archive, const std::string& password,
                                     const std::string& name) {
    // -so sends the file to standard output and the messages on standard error are dropped, so the
    // output can be compared with the content byte for byte. The shell joins -p and the quoted
    // password into one argument.
    return RunCommand("7zz x -so -p" + ShellQuote(password) + " " + ShellQuote(archive.string()) + " " +
                      ShellQuote(name) + " 2>/dev/null");
  }

  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
};

TEST_F(SampleSubmissionTest, FileSetsReachDirtroUnderBareNames) {
  const fs::path one = dir_ / "c/Windows/one.dll";
  const fs::path two = dir_ / "d/Tools/two.exe";
  const fs::path otherOne = dir_ / "d/Other/one.dll";
  const struct {
    const char* what;
    std::vector<archive::PackSource> files;
    // The order matters, because the names are compared as a list. "one (2).dll" stands first
    // although its file was given second: a space sorts before a dot. The same path given twice is
    // stored once, while two files with one bare name are both kept.
    std::vector<std::pair<std::string, std::string>> stored;  // name in the archive, content
  } cases[] = {
      {"one file", {one}, {{"one.dll", "MZ one"}}},
      {"two folders", {one, two}, {{"one.dll", "MZ one"}, {"two.exe", "MZ two"}}},
      {"same file twice", {one, one}, {{"one.dll", "MZ one"}}},
      {"one bare name twice", {one, otherOne}, {{"one (2).dll", "MZ another one"}, {"one.dll", "MZ one"}}},
  };
  FtpServer server;
  for (const auto& c : cases) {
    // Emptied for each case, so that the folder must hold exactly the one archive just sent.
    fs::remove_all(server.Root() / "dirtro");
    fs::create_directories(server.Root() / "dirtro");
    const SampleSubmissionResult result = SubmitSamples(Settings(server.Port()), c.files, "@");
    ASSERT_TRUE(result.Ok()) << c.what << ": " << result.Failure().text;
    ASSERT_EQ(server.Files("dirtro"), std::vector<std::string>{result->archiveName}) << c.what;
    const fs::path stored = server.Root() / "dirtro" / result->archiveName;
    EXPECT_EQ(result->bytes, static_cast<std::int64_t>(fs::file_size(stored))) << c.what;
    std::vector<std::string> names;
    for (const auto& [name, content] : c.stored) {
      names.push_back(name);
      const auto extracted = Content(stored, kPassword, name);
      EXPECT_EQ(extracted.status, 0) << c.what << " " << name;
      EXPECT_EQ(extracted.output, content) << c.what << " " << name;
      // A wrong password has to fail, which shows that the content is really encrypted.
      EXPECT_NE(Content(stored, "notthepass", name).status, 0) << c.what << " " << name;
    }
    EXPECT_EQ(Names(stored), names) << c.what;
    EXPECT_TRUE(TempFiles().empty()) << c.what;
  }
}

TEST_F(SampleSubmissionTest, ContactTextInTheArchiveName) {
  // "@" and "ab" add nothing to the name; the longer texts follow the stamp after an "@". A slash,
  // a blank, CR and LF each become "_", so "\r\n" gives two. In an FTP command a raw slash would
  // lead to another folder, and a line break would end the command and let DELE start a new one.
  const struct {
    std::string contact;
    std::string suffix;  // what follows the stamp
  } cases[] = {
      {"@", ".7z"},
      {"ab", ".7z"},
      {"me@example.org", "@me@example.org.7z"},
      {"x/../y", "@x_.._y.7z"},
      {"a b\r\nDELE z", "@a_b__DELE_z.7z"},
  };
  FtpServer server;
  for (const auto& c : cases) {
    const SampleSubmissionResult result =
        SubmitSamples(Settings(server.Port()), {dir_ / "c/Windows/one.dll"}, c.contact);
    ASSERT_TRUE(result.Ok()) << result.Failure().text;
    // The suffix becomes part of a pattern, so its dots and @ signs are escaped: $& stands for the
    // matched character, which turns ".7z" into "\.7z". The stamp is only required to be 9 to 14
    // digits.
    EXPECT_TRUE(std::regex_match(
        result->archiveName,
        std::regex(R"(\d{9,14})" + std::regex_replace(c.suffix, std::regex(R"([.@])"), R"(\$&)"))))
        << result->archiveName;
    const std::vector<std::string> stored = server.Files("dirtro");
    // Archives of the earlier cases are still in the folder, so the name is looked up among them.
    EXPECT_NE(std::find(stored.begin(), stored.end(), result->archiveName), stored.end())
        << result->archiveName;
  }
}

TEST_F(SampleSubmissionTest, FailuresLeaveNoArchiveBehind) {
  int goneport = 0;
  {
    // The server ends with this block, which leaves a port number that was just in use and has no
    // listener any more.
    FtpServer gone;
    goneport = gone.Port();
  }
  FtpServer readOnly(FtpServer::Mode::ReadOnly);
  // The first port fails at connecting, the second only when the archive is to be stored. Both
  // must end as a Network error with a text and an empty Temp folder.
  for (const int port : {goneport, readOnly.Port()}) {
    const SampleSubmissionResult result = SubmitSamples(Settings(port), {dir_ / "c/Windows/one.dll"}, "@");
    ASSERT_FALSE(result.Ok()) << port;
    EXPECT_EQ(result.Failure().kind, common::ErrorKind::Network) << port;
    EXPECT_FALSE(result.Failure().text.empty()) << port;
    EXPECT_TRUE(TempFiles().empty()) << port;
  }
  EXPECT_TRUE(readOnly.Files("dirtro").empty());
}

TEST_F(SampleSubmissionTest, NothingToSendOrAFailedPackingMakesNoConnection) {
  FtpServer server;
  const SampleSubmissionResult nothing = SubmitSamples(Settings(server.Port()), {}, "@");
  ASSERT_FALSE(nothing.Ok());
  // The whole error is compared, so its text must be empty as well.
  EXPECT_EQ(nothing.Failure(), (common::Error{common::ErrorKind::NotFound, {}}));
  // An unreadable file makes the packing fail: nothing is uploaded.
  const SampleSubmissionResult failed =
      SubmitSamples(Settings(server.Port()), {dir_ / "c/Windows/one.dll", dir_ / "missing.exe"}, "@");
  ASSERT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Failure().kind, common::ErrorKind::Unreadable);
  EXPECT_NE(failed.Failure().text.find("missing.exe"), std::string::npos) << failed.Failure().text;
  // The log covers both submissions: packing comes before connecting, so neither reached the
  // server.
  EXPECT_TRUE(server.Log().empty());
  EXPECT_TRUE(TempFiles().empty());
}

// Threat Net sends the file it examined or nothing: a file put at the path since (another inode) fails
// the submission with the reason, and nothing is uploaded.
TEST_F(SampleSubmissionTest, AFileThatIsNoLongerTheOneExaminedIsNotSent) {
  FtpServer server;
  const fs::path file = dir_ / "c/Windows/one.dll";
  struct stat examined {};
  ASSERT_EQ(::stat(file.c_str(), &examined), 0);
  archive::PackSource source(file);
  // Device and inode number together identify the file itself, whatever is found at its path
  // later.
  source.expected = platform::FileIdentity{examined.st_dev, examined.st_ino};

  fs::create_directories(server.Root() / "dirtro");
  // The untouched file goes through, so the later refusal is due to the replacement alone.
  EXPECT_TRUE(SubmitSamples(Settings(server.Port()), {source}, "@").Ok());
  // Written beside the sample and renamed over it: both files exist for a moment, so their inodes
  // differ. Overwriting the sample in place would have kept its inode.
  WriteFile(dir_ / "c/Windows/other.dll", "MZ put there later");
  fs::rename(dir_ / "c/Windows/other.dll", file);
  const SampleSubmissionResult result = SubmitSamples(Settings(server.Port()), {source}, "@");

  ASSERT_FALSE(result.Ok());
  EXPECT_EQ(result.Failure(),
            (common::Error{common::ErrorKind::Unreadable,
                           "Cannot read " + file.string() + ": It is no longer the file that was examined"}));
  // The one archive is from the first submission.
  EXPECT_EQ(server.Files("dirtro").size(), 1U);
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
}  // namespace pexa::console
