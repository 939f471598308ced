// The submitter's work against the real development FTP server: which archives reach "dirsf", what they
// hold, what is left in the program directory afterwards, and how each failure ends.

#include "submitter/engine/submission.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "common/file_error.h"
#include "scanner/engine/hand_off.h"
#include "tests/support/ftp_server.h"
#include "tests/support/temp_dir.h"

namespace pexa::submitter {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::RunCommand;
using test::ShellQuote;

constexpr const char* kPassword = "t4k9w2m7q";

class SubmissionTest : public testing::Test {
 protected:
  SubmissionTest() {
    test::WriteFile(drive_ / "Windows/System32/evil.dll", "MZ a made-up suspicious library");
    test::WriteFile(drive_ / "Windows/odd.exe", "MZ a made-up suspicious program");
    fs::create_directories(program_ / "Temp");
    test::MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
  }

  Submission Make(const FtpServer& server) {
    net::UploadSettings upload{"127.0.0.1", server.Port(), FtpServer::kUser, FtpServer::kPassword, {}};
    upload.timeouts.connect = std::chrono::seconds(5);
    upload.timeouts.stall = std::chrono::seconds(2);
    return Submission(
        {program_, platform::DriveMap::FromDosDevices(program_ / "dosdevices"), kPassword, upload}, {});
  }

  // The entry names of an archive on the server, after checking that every entry opens with the password.
  static std::vector<std::string> Entries(const fs::path& archive) {
    const auto tested =
        RunCommand("unzip -t -P " + std::string(kPassword) + " " + ShellQuote(archive.string()));
    EXPECT_EQ(tested.status, 0) << tested.output;
    std::vector<std::string> names;
    std::istringstream text(RunCommand("unzip -Z1 " + ShellQuote(archive.string())).output);
    for (std::string line; std::getline(text, line);) {
      names.push_back(line);
    }
    return names;
  }
  static std::string Entry(const fs::path& archive, const std::string& name) {
    return RunCommand("unzip -p -P " + std::string(kPassword) + " " + ShellQuote(archive.string()) + " " +
                      ShellQuote(name))
        .output;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_ / "Temp")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path drive_ = dir_ / "drive_c";
  const std::vector<std::string> listed_ = {"C:\\WINDOWS\\system32\\evil.dll", "C:\\Windows\\odd.exe"};
};

TEST_F(SubmissionTest, SamplesWithAFingerprintListMakeTwoArchivesOfDifferentNames) {
  FtpServer server;
  test::WriteFile(program_ / "data/lib76.dat", "0123456789ABCDEF0123456789ABCDEF\r\n");
  Submission submission = Make(server);

  EXPECT_TRUE(submission.SendSamples(listed_).status.Ok());

  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 2u);
  const std::regex name(R"([0-9]{9,14}@SuspiciousFile\.zip)");
  std::vector<std::vector<std::string>> contents;
  for (const std::string& file : stored) {
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    contents.push_back(Entries(server.Root() / "dirsf" / file));
  }
  // Sorted by name, which is by time: the fingerprints went first.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::vector<std::string>>{{"Windows/System32/evil.dll", "Windows/odd.exe"},
                                                             {"data/lib76.dat"}}));
  EXPECT_FALSE(fs::exists(program_ / "data/lib76.dat"));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SubmissionTest, SamplesWithoutAFingerprintListMakeOneArchiveWithTheFilesAsOnDisk) {
  FtpServer server;
  EXPECT_TRUE(Make(server).SendSamples(listed_).status.Ok());

  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 1u);
  const fs::path archive = server.Root() / "dirsf" / stored[0];
  EXPECT_EQ(Entries(archive), (std::vector<std::string>{"Windows/System32/evil.dll", "Windows/odd.exe"}));
  EXPECT_EQ(Entry(archive, "Windows/System32/evil.dll"), "MZ a made-up suspicious library");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SubmissionTest, AFalsePositiveIsSentTaggedFalse) {
  FtpServer server;
  test::WriteFile(program_ / "False.txt", "C:\\Windows\\odd.exe\r\n");
  Submission submission = Make(server);
  EXPECT_TRUE(submission.SendFalsePositive(submission.ReadFalsePositiveList()).status.Ok());

  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::regex_match(stored[0], std::regex(R"([0-9]{9,14}@False\.zip)"))) << stored[0];
  EXPECT_EQ(Entries(server.Root() / "dirsf" / stored[0]), std::vector<std::string>{"Windows/odd.exe"});
}

// Left out, each with its reason: what is gone, no regular file, on no drive, climbing out of its drive,
// and a link leading out of the drive to a file only its owner may read (root runs the submitter on a
// list any scan may have written). A link that stays inside the drive is followed, as the scan follows it.
TEST_F(SubmissionTest, ListedFilesThatCannotBeReadAreLeftOut) {
  FtpServer server;
  ASSERT_EQ(::mkfifo((drive_ / "Windows/pipe.exe").c_str(), 0600), 0);  // would block a plain reader
  fs::create_directories(drive_ / "Windows/folder.exe");
  test::WriteFile(dir_ / "shadow", "root:secret");
  fs::permissions(dir_ / "shadow", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir_ / "shadow", drive_ / "Windows/evil.exe");
  fs::create_symlink("odd.exe", drive_ / "Windows/inside.exe");
  const std::vector<std::string> paths = {"C:\\Windows\\missing.exe", "C:\\Windows\\pipe.exe",
                                          "C:\\Windows\\folder.exe",  "Q:\\no\\drive.exe",
                                          "C:\\Windows\\evil.exe",    "C:\\Windows\\inside.exe",
                                          "C:\\Windows\\odd.exe",     "C:\\Windows\\..\\Windows\\odd.exe"};
  const SubmissionResult result = Make(server).SendSamples(paths);
  EXPECT_TRUE(result.status.Ok());
  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(Entries(server.Root() / "dirsf" / stored[0]),
            (std::vector<std::string>{"Windows/inside.exe", "Windows/odd.exe"}));
  EXPECT_EQ(Entry(server.Root() / "dirsf" / stored[0], "Windows/inside.exe"),
            "MZ a made-up suspicious program");
  EXPECT_EQ(
      result.notSubmitted,
      (std::vector<std::string>{
          "C:\\Windows\\missing.exe: No such file or directory", "C:\\Windows\\pipe.exe: not a regular file",
          "C:\\Windows\\folder.exe: Is a directory", "Q:\\no\\drive.exe: It is on no mapped drive",
          "C:\\Windows\\evil.exe: A symbolic link on the way leads out of the drive",
          "C:\\Windows\\..\\Windows\\odd.exe: A path with \"..\" is not followed"}));
}

// The scanner's hand-off read back here: a folder named "a<LF>Z:" holding "etc/shadow" (a copy of a
// suspicious file) lists as "C:\Windows\a<LF>Z:\etc\shadow". Written as it is, SF.txt would read as
// "C:\Windows\a" and "Z:\etc\shadow", and the secret file of Z: would be uploaded. It is left out
// with the reason; the other row still goes, and nothing of Z: reaches the server.
TEST_F(SubmissionTest, AListedPathWithALineBreakNeverNamesAnotherFile) {
  FtpServer server;
  const fs::path rootDrive = dir_ / "drive_z";
  test::WriteFile(rootDrive / "etc/shadow", "root:secret");
  fs::create_directory_symlink(rootDrive, program_ / "dosdevices/z:");
  test::WriteFile(drive_ / "Windows/a\nZ:/etc/shadow", "MZ a made-up suspicious program");
  const platform::DriveMap drives = platform::DriveMap::FromDosDevices(program_ / "dosdevices");
  const std::optional<std::string> listed = drives.ToWindows((drive_ / "Windows/a\nZ:/etc/shadow").string());
  ASSERT_EQ(listed, "C:\\Windows\\a\nZ:\\etc\\shadow");

  const scanner::SampleHandOff handOff =
      scanner::WriteSubmitSampleFiles(program_, {*listed, "C:\\Windows\\odd.exe"}, false, {});
  EXPECT_TRUE(handOff.startSubmitter);
  EXPECT_EQ(handOff.leftOut,
            (std::vector<common::LeftOutEntry>{{"SF.txt", *listed, "its name holds a line break"}}));

  Submission submission = Make(server);
  const std::vector<std::string> read = submission.ReadSampleList();
  EXPECT_EQ(read, std::vector<std::string>{"C:\\Windows\\odd.exe"});
  EXPECT_TRUE(submission.SendSamples(read).status.Ok());
  for (const std::string& stored : server.Files("dirsf")) {
    const fs::path archive = server.Root() / "dirsf" / stored;
    EXPECT_EQ(Entries(archive), std::vector<std::string>{"Windows/odd.exe"});
    EXPECT_EQ(RunCommand("unzip -p -P " + std::string(kPassword) + " " + ShellQuote(archive.string()))
                  .output.find("root:secret"),
              std::string::npos);
  }
}

TEST_F(SubmissionTest, NothingReadableMeansNothingSentAndAFailure) {
  FtpServer server;
  test::WriteFile(program_ / "data/lib76.dat", "0123456789ABCDEF0123456789ABCDEF\r\n");
  const SubmissionResult missing = Make(server).SendSamples({"C:\\Windows\\missing.exe"});
  ASSERT_FALSE(missing.status.Ok());
  EXPECT_EQ(missing.status.Failure().kind, common::ErrorKind::Unreadable);
  // The fingerprints still went; the file part had nothing to send.
  EXPECT_EQ(server.Files("dirsf").size(), 1u);
  EXPECT_TRUE(TempFiles().empty());
}

// Files are streamed into the archive: one larger than memory would hold comfortably (sparse, so the
// disk does not fill) is packed and sent whole.
TEST_F(SubmissionTest, AThreeGigabyteFileIsPackedAndSent) {
  FtpServer server;
  const fs::path large = drive_ / "Windows/large.exe";
  constexpr std::uintmax_t kSize = 3'000'000'000;
  test::WriteFile(large, "MZ");
  fs::resize_file(large, kSize);
  EXPECT_TRUE(Make(server).SendSamples({"C:\\Windows\\large.exe"}).status.Ok());
  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 1u);
  const auto listing =
      RunCommand("unzip -Z -l " + ShellQuote((server.Root() / "dirsf" / stored[0]).string()));
  EXPECT_TRUE(std::regex_search(listing.output, std::regex(R"( 3000000000 .*Windows/large\.exe)")))
      << listing.output;
}

// A listed file that goes away after it was found but before it is packed: the failure says which.
TEST_F(SubmissionTest, AFileThatVanishesBeforePackingIsAPackingFailureNamingIt) {
  FtpServer server;
  net::UploadSettings upload{"127.0.0.1", server.Port(), FtpServer::kUser, FtpServer::kPassword, {}};
  const fs::path vanishing = drive_ / "Windows/odd.exe";
  SubmissionHooks hooks;
  hooks.packProgress = [&](int) { fs::remove(vanishing); };
  Submission submission(
      {program_, platform::DriveMap::FromDosDevices(program_ / "dosdevices"), kPassword, upload}, hooks);
  const SubmissionResult result = submission.SendSamples(listed_);
  ASSERT_FALSE(result.status.Ok());
  EXPECT_EQ(result.status.Failure().kind, common::ErrorKind::Failed);
  const std::string& error = result.status.Failure().text;
  EXPECT_NE(error.find("Cannot read " + vanishing.string() + ": No such file or directory"),
            std::string::npos)
      << error;
  EXPECT_TRUE(server.Files("dirsf").empty());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(SubmissionTest, MissingHandOffListsAreAFileError) {
  FtpServer server;
  const Submission submission = Make(server);
  EXPECT_THROW((void)submission.ReadSampleList(), common::FileOpenError);
  EXPECT_THROW((void)submission.ReadFalsePositiveList(), common::FileOpenError);
}

// A server that fails the upload, before log-in or after it: the submission fails, the fingerprint list
// and its archive are gone anyway, and the file archive stays in Temp/.
class SubmissionFailureTest : public SubmissionTest, public testing::WithParamInterface<FtpServer::Mode> {};

TEST_P(SubmissionFailureTest, FailsAndStillDeletesTheFingerprints) {
  FtpServer server(GetParam());
  test::WriteFile(program_ / "data/lib76.dat", "0123456789ABCDEF0123456789ABCDEF\r\n");
  const SubmissionResult result = Make(server).SendSamples(listed_);
  ASSERT_FALSE(result.status.Ok());
  EXPECT_EQ(result.status.Failure().kind, common::ErrorKind::Network);
  const std::string& error = result.status.Failure().text;
  EXPECT_NE(error.find("failed: "), std::string::npos) << error;  // with the reason
  EXPECT_EQ(error.find("inet_ntop"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(program_ / "data/lib76.dat"));
  const std::vector<std::string> left = TempFiles();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Entries(program_ / "Temp" / left[0]),
            (std::vector<std::string>{"Windows/System32/evil.dll", "Windows/odd.exe"}));
  EXPECT_TRUE(server.Files("dirsf").empty());
}

INSTANTIATE_TEST_SUITE_P(Server, SubmissionFailureTest,
                         testing::Values(FtpServer::Mode::RefuseLogin, FtpServer::Mode::ReadOnly,
                                         FtpServer::Mode::NoFolder, FtpServer::Mode::Stall));

TEST(ArchiveNameTest, IsTheUtcStampWithoutLeadingZerosThenTheTag) {
  using namespace std::chrono;
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
  };
  EXPECT_EQ(ArchiveName(at(2026, 1, 5, 3, 7, 9), "SuspiciousFile"), "202615379@SuspiciousFile.zip");
  EXPECT_EQ(ArchiveName(at(2026, 12, 31, 23, 59, 58), "False"), "20261231235958@False.zip");
  EXPECT_EQ(ArchiveName(at(2026, 12, 31, 0, 0, 0), "ab"), "20261231000.zip");
}

}  // namespace
}  // namespace pexa::submitter
