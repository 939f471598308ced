// Sample 7z archives made by the real 7zz: names, what the archive shows without the password and what
// it holds with it, and every way a packing fails.

#include "common/archive/sample_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <regex>
#include <thread>
#include <utility>

#include "common/background_work.h"
#include "tests/support/temp_dir.h"

namespace pexa::archive {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::WriteFile;

// The one password shared by these tests. Archives are packed with it, listed without it to see
// what an outsider sees, and extracted with it to compare the contents. The fake 7zz further down
// checks which way it travels to the program.
constexpr const char* kPassword = "v3q8r2m7t";

// The "Path = " lines of the archive's technical listing (the archive itself first), read without a
// password, and whether every file is marked encrypted.
struct Listing {
  // In the order 7zz lists them, without the archive's own path.
  std::vector<std::string> names;
  // Starts true and is only ever cleared, so an archive without files also counts as encrypted;
  // compare the names as well.
  bool allEncrypted = true;
};
Listing ListArchive(const fs::path& archive) {
  // The value given with -p- keeps 7zz from stopping to ask for a password. The listing still
  // works because the packing encrypts the contents but not the names.
  const auto listed = RunCommand("7zz l -slt -p- " + ShellQuote(archive.string()));
  EXPECT_EQ(listed.status, 0) << listed.output;
  Listing listing;
  // With multiline, ^ and $ match at each line of the output rather than only at its two ends.
  static const std::regex line("^(Path|Encrypted) = (.*)$", std::regex::multiline);
  bool first = true;
  for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), line);
       it != std::sregex_iterator(); ++it) {
    // The first Path line is the archive's own and is dropped: an archive holding only new.txt
    // gives two Path lines and one name.
    if ((*it)[1] == "Path") {
      if (!first) {
        listing.names.push_back((*it)[2]);
      }
      first = false;
    } else if ((*it)[2] != "+") {
      listing.allEncrypted = false;
    }
  }
  return listing;
}

// Extracts one item to stdout; its bytes and whether 7zz succeeded.
test::CommandResult Extract(const fs::path& archive, const std::string& password, const std::string& item) {
  // The shell joins the quoted password to -p as one argument. Dropping standard error keeps 7zz's
  // messages out of the bytes compared, and the status stays that of 7zz.
  return RunCommand("7zz x -so -p" + ShellQuote(password) + " " + ShellQuote(archive.string()) + " " +
                    ShellQuote(item) + " 2>/dev/null");
}

// Unsorted, which is enough for folders expected to hold one file or none. A missing folder makes
// the iterator throw, so a check that Temp() is empty also needs Temp() to exist, even after a
// failed packing.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SampleArchiveNameTest, StampAndContactAsTheNameMayHoldThem) {
  using namespace std::chrono;
  // Every part below ten has one digit, which shows that the stamp is not padded: 2006, 7, 5, 9,
  // 3, 7 becomes 200675937.
  const auto utc = sys_days{2006y / July / 5} + 9h + 3min + 7s;
  // Leading "@"s are dropped first, and what is left counts only from three characters on, so
  // "@@@" gives no contact. Slashes, spaces, line breaks and non-ASCII characters each become one
  // "_", which keeps the name a single path component.
  const struct {
    std::string contact;
    std::string name;
  } cases[] = {
      {"", "200675937.7z"},
      {"@", "200675937.7z"},
      {"ab", "200675937.7z"},
      {"abc", "200675937@abc.7z"},
      {"me@example.org", "200675937@me@example.org.7z"},
      {"@newcomer@example.org", "200675937@newcomer@example.org.7z"},  // typed behind the box's "@"
      {"@@me@example.org", "200675937@me@example.org.7z"},
      {"@@@", "200675937.7z"},
      {"../../etc/x", "200675937@.._.._etc_x.7z"},
      {"a b\r\nSTOR x", "200675937@a_b__STOR_x.7z"},
      {"\xC3\xA9t\xC3\xA9", "200675937@_t_.7z"},  // three characters, two of them of two bytes
      {"\xC3\xA9t", "200675937.7z"},              // two characters in three bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleArchiveName(utc, c.contact), c.name) << c.contact;
  }
  // With two digits in every part after the year the stamp reaches its longest, 14 digits; the
  // shortest has 9.
  EXPECT_EQ(SampleArchiveName(sys_days{2026y / December / 31} + 23h + 59min + 59s, "@"), "20261231235959.7z");
}

TEST(ArchiveNamesTest, RepeatedPathsOnceAndLaterSameNamesNumbered) {
  const std::vector<fs::path> files = {"/a/x.txt", "/b/x.txt", "/a/x.txt", "/a/../a/y", "/c/x.txt", "/a/y"};
  // The repeated /a/x.txt takes no number, so /c/x.txt is the third x.txt, not the fourth.
  // /a/../a/y and /a/y are one file, kept under the spelling that came first; path comparison is
  // lexical, so a normalised path would not match here.
  const std::vector<std::pair<fs::path, std::string>> expected = {
      {"/a/x.txt", "x.txt"}, {"/b/x.txt", "x (2).txt"}, {"/a/../a/y", "y"}, {"/c/x.txt", "x (3).txt"}};
  EXPECT_EQ(ArchiveNames(files), expected);
}

TEST(ArchiveNamesTest, NamesThatWindowsTakesForOneAreNumbered) {
  const std::vector<fs::path> files = {"/a/susp.exe", "/b/Susp.EXE", "/c/SUSP (2).exe",
                                       "/d/\xC3\x89t\xC3\xA9.dll", "/e/\xC3\xA9T\xC3\x89.DLL"};
  // Names are compared without regard to case, É and é included, but each keeps its own spelling.
  // Numbered names count as taken too: Susp.EXE becomes "Susp (2).EXE", so "SUSP (2).exe" collides
  // with it and gets a number of its own.
  const std::vector<std::pair<fs::path, std::string>> expected = {
      {"/a/susp.exe", "susp.exe"},
      {"/b/Susp.EXE", "Susp (2).EXE"},
      {"/c/SUSP (2).exe", "SUSP (2) (2).exe"},
      {"/d/\xC3\x89t\xC3\xA9.dll", "\xC3\x89t\xC3\xA9.dll"},
      {"/e/\xC3\xA9T\xC3\x89.DLL", "\xC3\xA9T\xC3\x89 (2).DLL"}};
  EXPECT_EQ(ArchiveNames(files), expected);
}

class SamplePackTest : public testing::Test {
 protected:
  [[nodiscard]] fs::path Temp() const { return dir_ / "prog" / kSampleArchiveFolder; }
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it. The fixture does not create the folder; a
  // packing makes it along with Temp().
  fs::path programDir_ = dir_ / "prog";
};

TEST_F(SamplePackTest, TwoFoldersBareNamesReadableContentsOnlyWithThePassword) {
  WriteFile(dir_ / "c/Windows/one.dll", "first file");
  WriteFile(dir_ / "d/Tools/two.exe", std::string(100000, 'M'));
  const fs::path archive = PackSamples({dir_ / "c/Windows/one.dll", dir_ / "d/Tools/two.exe"},
                                       "me@example.org", programDir_, kPassword);

  EXPECT_EQ(archive.parent_path(), Temp());
  // The stamp has 9 to 14 digits, depending on how many of its parts need two.
  EXPECT_TRUE(std::regex_match(archive.filename().string(), std::regex(R"(\d{9,14}@me@example\.org\.7z)")))
      << archive;
  const Listing listing = ListArchive(archive);
  EXPECT_EQ(listing.names, (std::vector<std::string>{"one.dll", "two.exe"}));
  EXPECT_TRUE(listing.allEncrypted);
  const auto technical = RunCommand("7zz l -slt -p- " + ShellQuote(archive.string())).output;
  EXPECT_NE(technical.find("Solid = +"), std::string::npos);
  // The colon matters: LZMA2 would be listed as "LZMA2:" and must not pass for LZMA.
  EXPECT_NE(technical.find("Method = LZMA:"), std::string::npos);
  EXPECT_NE(technical.find("7zAES"), std::string::npos);

  const auto one = Extract(archive, kPassword, "one.dll");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.output, "first file");
  EXPECT_EQ(Extract(archive, kPassword, "two.exe").output, std::string(100000, 'M'));
  // The names are readable without the password, so only the failed extraction shows that the
  // contents are not.
  EXPECT_NE(Extract(archive, "wrongpass", "one.dll").status, 0);
  // Only the archive is left in Temp/: no staging folder.
  EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{archive.filename().string()});
}

TEST_F(SamplePackTest, SameFileTwiceOnceAndSameBareNameNumbered) {
  WriteFile(dir_ / "a/x.txt", "from a");
  WriteFile(dir_ / "b/x.txt", "from b");
  const fs::path archive =
      PackSamples({dir_ / "a/x.txt", dir_ / "b/x.txt", dir_ / "a/x.txt"}, "@", programDir_, kPassword);
  // This is the archive's own order, not that of the call; a/x.txt came first and kept the plain
  // name.
  EXPECT_EQ(ListArchive(archive).names, (std::vector<std::string>{"x (2).txt", "x.txt"}));
  EXPECT_EQ(Extract(archive, kPassword, "x.txt").output, "from a");
  EXPECT_EQ(Extract(archive, kPassword, "x (2).txt").output, "from b");
}

// The stamp counts whole seconds and the contact "@" adds nothing, so both packings would normally
// ask for the same name. The second must pick another and leave the first archive in place.
TEST_F(SamplePackTest, TwoPackingsInOneSecondGetTwoNames) {
  WriteFile(dir_ / "x.txt", "x");
  const fs::path first = PackSamples({dir_ / "x.txt"}, "@", programDir_, kPassword);
  const fs::path second = PackSamples({dir_ / "x.txt"}, "@", programDir_, kPassword);
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(SamplePackTest, LeftoverArchiveOfTheSameNameIsReplacedNotAddedTo) {
  WriteFile(dir_ / "old.txt", "old");
  WriteFile(dir_ / "new.txt", "new");
  const fs::path archive = dir_ / "out.7z";
  PackFiles(archive, {dir_ / "old.txt"}, kPassword, "/usr/bin/7zz");
  // The 7zz command "a" adds to an archive that exists, so without the replacement old.txt would
  // be listed here too.
  PackFiles(archive, {dir_ / "new.txt"}, kPassword, "/usr/bin/7zz");
  EXPECT_EQ(ListArchive(archive).names, std::vector<std::string>{"new.txt"});
}

// Links planted at the names the packing writes (a staged copy's, the archive's) lead nowhere: the
// file they point at, one only its owner may read, keeps its content.
TEST_F(SamplePackTest, ALinkPlantedAtANameThePackingWritesIsNeverWrittenThrough) {
  WriteFile(dir_ / "x.txt", "sample");
  WriteFile(dir_ / "victim", "keep");
  // Set explicitly so that the last check starts from known permissions, whatever the umask.
  fs::permissions(dir_ / "victim", fs::perms::owner_read | fs::perms::owner_write);

  int error = 0;
  const platform::PrivateFolder staging = platform::PrivateFolder::Create(dir_.Path(), "pexa-", error);
  ASSERT_TRUE(staging.Valid()) << error;
  fs::create_symlink(dir_ / "victim", staging.Path() / "x.txt");
  // A name already taken in the staging folder is an error, while a link at the archive's name,
  // below, is replaced by the real archive.
  EXPECT_THROW(StageCopy(dir_ / "x.txt", staging, "x.txt"), PackError);

  const fs::path archive = dir_ / "out.7z";
  fs::create_symlink(dir_ / "victim", archive);
  PackFiles(archive, {dir_ / "x.txt"}, kPassword, "/usr/bin/7zz");
  EXPECT_FALSE(fs::is_symlink(archive));
  EXPECT_EQ(ListArchive(archive).names, std::vector<std::string>{"x.txt"});

  EXPECT_EQ(test::ReadFile(dir_ / "victim"), "keep");
  // Permissions are checked besides the content, since a chmod on a written name would also follow
  // the link.
  EXPECT_EQ(fs::status(dir_ / "victim").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SamplePackTest, UnreadableOrNonRegularFileFailsAndLeavesNothing) {
  WriteFile(dir_ / "good.txt", "good");
  // Opening a pipe for reading normally blocks until a writer comes, so a packing that opened it
  // like a plain file would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder");
  for (const fs::path& bad : {dir_ / "fifo", dir_ / "missing", dir_ / "folder"}) {
    // The good file comes first, so a copy of it may already be staged when the bad one is met;
    // that must go as well.
    EXPECT_THROW(PackSamples({dir_ / "good.txt", bad}, "@", programDir_, kPassword), PackError) << bad;
    EXPECT_TRUE(FilesIn(Temp()).empty()) << bad;
  }
}

TEST_F(SamplePackTest, AnArchiveFolderThatIsNotThereIsNamedAndNotMade) {
  WriteFile(dir_ / "x.txt", "x");
  const fs::path folder = dir_ / "missing";
  // Caught by hand rather than with EXPECT_THROW because the message is checked: it has to name
  // the folder and the system's reason.
  try {
    PackFiles(folder / "out.7z", {dir_ / "x.txt"}, kPassword, "/usr/bin/7zz");
    ADD_FAILURE() << "packed into a missing folder";
  } catch (const PackError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create a staging folder in " + folder.string() + ": No such file or directory");
  }
  EXPECT_FALSE(fs::exists(folder));
}

// A 7zz of our own in the program directory (found before the system's): it notes its arguments and
// what it read from standard input, then ends as told, making an archive or not.
class FakeSevenZipTest : public SamplePackTest {
 protected:
  // The script writes one argument per line and reads standard input to its end, so it finishes
  // only if the packing closes that pipe. "Making an archive" means writing a byte to whichever
  // argument ends in .7z. A second call replaces the script, so one test can go through several
  // endings.
  void InstallFake(int status, bool makeArchive) {
    WriteFile(programDir_ / "7zz",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote((dir_ / "args").string()) + "\ncat > " +
                  ShellQuote((dir_ / "stdin").string()) + "\n" +
                  (makeArchive ? "for a; do case \"$a\" in *.7z) echo x > \"$a\";; esac; done\n" : "") +
                  "exit " + std::to_string(status) + "\n");
    fs::permissions(programDir_ / "7zz", fs::perms::owner_all);
    WriteFile(dir_ / "x.txt", "x");
  }
};

TEST_F(FakeSevenZipTest, ProgramDirectoryFirstPasswordOnStandardInputOnly) {
  InstallFake(0, true);
  EXPECT_EQ(FindSevenZip(programDir_), programDir_ / "7zz");
  const fs::path archive = PackSamples({dir_ / "x.txt"}, "@", programDir_, kPassword);
  EXPECT_TRUE(fs::exists(archive));
  const std::string args = test::ReadFile(dir_ / "args");
  // Command lines can be read by other users in the process list, so the password must not be
  // among the arguments.
  EXPECT_EQ(args.find(kPassword), std::string::npos) << args;
  // The bare -p makes 7zz ask for the password, which it then reads from standard input; -mhe=off
  // leaves the names readable.
  EXPECT_NE(args.find("a\n-t7z\n-m0=LZMA\n-mx=5\n-ms=on\n-mhe=off\n-p\n"), std::string::npos) << args;
  EXPECT_EQ(test::ReadFile(dir_ / "stdin"), std::string(kPassword) + "\n");
}

TEST_F(FakeSevenZipTest, FailedOrSilentPackingIsAFailureWithoutArchive) {
  const struct {
    int status;
    bool makeArchive;
  } cases[] = {{2, true}, {2, false}, {0, false}};
  for (const auto& c : cases) {
    InstallFake(c.status, c.makeArchive);
    EXPECT_THROW(PackSamples({dir_ / "x.txt"}, "@", programDir_, kPassword), PackError) << c.status;
    EXPECT_TRUE(FilesIn(Temp()).empty()) << c.status;
  }
}

// A packing of large files takes a while; a program that quits meanwhile must not wait for 7zz. The
// fake starts an archive, notes its process id and then hangs.
TEST_F(FakeSevenZipTest, AStopKillsSevenZipAndLeavesNoArchive) {
  const fs::path pidFile = dir_ / "pid";
  // The process id is written to a .part file and renamed, so whoever sees the pid file finds it
  // complete. exec keeps that id for sleep, so killing it leaves no child behind.
  WriteFile(programDir_ / "7zz",
            "#!/bin/sh\nfor a; do case \"$a\" in *.7z) echo partial > \"$a\";; esac; done\n"
            "echo $$ > " +
                ShellQuote(pidFile.string()) + ".part\nmv " + ShellQuote(pidFile.string()) + ".part " +
                ShellQuote(pidFile.string()) + "\nexec sleep 120\n");
  fs::permissions(programDir_ / "7zz", fs::perms::owner_all);
  WriteFile(dir_ / "x.txt", "x");

  common::BackgroundTask packing(
      [&](const std::stop_token& stop) { PackSamples({dir_ / "x.txt"}, "@", programDir_, kPassword, stop); });
  // WaitHere holds this thread until the task ends, so the stop has to come from another. It waits
  // for the pid file to be sure that 7zz is running and a partial archive exists.
  std::thread stopper([&] {
    while (!fs::exists(pidFile)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    packing.Abort();
  });
  common::WaitHere(packing);
  stopper.join();

  // A stopped packing reports a PackError like any other failure; it does not return quietly.
  EXPECT_THROW(packing.RethrowFailure(), PackError);
  const pid_t sevenZip = std::stoi(test::ReadFile(pidFile));
  // Signal 0 only asks whether the process exists. One that was killed but not yet waited for
  // still does, so this also shows that it was reaped.
  EXPECT_EQ(::kill(sevenZip, 0), -1) << "7zz is still running";
  EXPECT_TRUE(FilesIn(Temp()).empty());
}

TEST(FindSevenZipTest, SystemProgramWithoutOneInTheProgramDirectory) {
  test::TempDir dir;
  // The folder is empty, so the search falls back to the system's 7zz.
  EXPECT_EQ(FindSevenZip(dir.Path()), fs::path("/usr/bin/7zz"));
}

}  // namespace
}  // namespace pexa::archive
