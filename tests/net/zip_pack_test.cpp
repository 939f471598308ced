// Sample archives: what a standard unzip finds in them with the password, and the entry names they get.

#include "common/archive/zip_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace pexa::archive {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

// Letters and digits only, because one test puts it unquoted into a shell command after unzip's
// -P.
constexpr const char* kPassword = "t4k9w2m7q";

// The fixed seed gives the same bytes on each run. Each 32-bit number is cut down to its low byte,
// so the data hardly compresses, unlike a run of one letter.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
  return bytes;
}

// A source file of that content in the folder.
fs::path Source(const test::TempDir& dir, const std::string& name, const std::string& content) {
  // A subfolder of their own keeps the sources apart from the archive and the other files that the
  // tests put directly in the temporary folder.
  fs::path file = dir / "sources" / name;
  test::WriteFile(file, content);
  return file;
}

TEST(ZipPackTest, UnzipExtractsTheEntriesWithThePasswordAndNotWithout) {
  test::TempDir dir;
  const fs::path archive = dir / "a.zip";
  // Three kinds of content: bytes that hardly compress, one letter repeated 50000 times, and an
  // empty file, which must also come back from the archive.
  const std::vector<ZipEntry> entries = {
      {"Windows/system32/x.dll", Source(dir, "x.dll", RandomBytes(200000))},
      {"Program Files/Tool/tool.exe", Source(dir, "tool.exe", std::string(50000, 'M'))},
      {"empty.txt", Source(dir, "empty.txt", "")}};
  std::vector<int> percents;
  PackZip(archive, entries, kPassword, [&](int percent) { percents.push_back(percent); });

  // The -Z option makes unzip describe the archive instead of extracting it. Both searched texts
  // include unzip's column spacing, and finding one shows that at least one entry has the
  // property, not that each does.
  const auto listed = RunCommand("unzip -Z -v " + ShellQuote(archive.string()));
  EXPECT_NE(listed.output.find("compression method:                             deflated"),
            std::string::npos);
  EXPECT_NE(listed.output.find("file security status:                           encrypted"),
            std::string::npos);
  const auto unpacked = RunCommand("cd " + ShellQuote(dir.Path().string()) + " && unzip -q -P " + kPassword +
                                   " a.zip -d out 2>&1");
  // Fatal on failure, since the comparisons below need the extracted files.
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  for (const ZipEntry& entry : entries) {
    EXPECT_EQ(test::ReadFile(dir / "out" / entry.name), test::ReadFile(entry.source.path)) << entry.name;
  }
  // Extracts into another folder, so that files already in "out" cannot affect the result.
  EXPECT_NE(
      RunCommand("cd " + ShellQuote(dir.Path().string()) + " && unzip -q -P wrong a.zip -d bad 2>&1").status,
      0);

  // Fatal on failure, because front() and back() need a non-empty list. Repeated percentages pass
  // the sorted check; a step backwards does not.
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST(ZipPackTest, StoppingThePackingLeavesNoArchive) {
  test::TempDir dir;
  const fs::path archive = dir / "a.zip";
  std::stop_source stop;
  EXPECT_THROW(PackZip(
                   archive, {{"x.bin", Source(dir, "x.bin", RandomBytes(300000))}}, kPassword,
                   [&stop](int percent) {
                     // Asking for the stop from inside the progress callback ensures that packing
                     // is already under way. Later reports may ask again, which has no further
                     // effect.
                     if (percent >= 10) {
                       stop.request_stop();
                     }
                   },
                   stop.get_token()),
               PackAborted);
  EXPECT_FALSE(fs::exists(archive));
}

// The archive's name in Temp/ is predictable; a link planted there (by a second user made for the test,
// where it can be) is replaced by the archive, never written through, and the file it points at, one
// only its owner may read, keeps its content.
TEST(ZipPackTest, ALinkPlantedAtTheArchivesNameIsNotWrittenThrough) {
  test::TempDir dir;
  const fs::path archive = dir / "a.zip";
  test::WriteFile(dir / "victim", "keep");
  fs::permissions(dir / "victim", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "victim", archive);
  std::string noSecondUser;
  // Without a second user the test is not skipped: it goes on with a link that the test's own user
  // owns.
  const std::unique_ptr<test::SecondUser> planter = test::SecondUser::Make(noSecondUser);
  if (planter) {
    planter->Own(archive);
  }

  PackZip(archive, {{"x.bin", Source(dir, "x.bin", "x")}}, kPassword, {});

  // is_symlink looks at the name itself, whereas exists would follow a link.
  EXPECT_FALSE(fs::is_symlink(archive));
  EXPECT_EQ(RunCommand("unzip -Z -1 " + ShellQuote(archive.string())).output, "x.bin\n");
  EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");
  EXPECT_EQ(fs::status(dir / "victim").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ZipPackTest, AnArchiveThatCannotBeWrittenIsAPackError) {
  test::TempDir dir;
  EXPECT_THROW(PackZip(dir / "missing" / "a.zip", {{"x.bin", Source(dir, "x.bin", "x")}}, kPassword, {}),
               PackError);
}

// A source that is gone, or is no regular file, by the time it is packed: the failure names it and
// no archive is left.
TEST(ZipPackTest, ASourceThatCannotBeReadFailsNamingIt) {
  test::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, so packing must refuse it
  // rather than wait. Its folder has to exist before mkfifo is called.
  const fs::path fifo = dir / "sources" / "fifo";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path source;
    const char* reason;
  } cases[] = {{dir / "sources" / "gone.dll", "No such file or directory"}, {fifo, "not a regular file"}};
  for (const auto& c : cases) {
    const fs::path archive = dir / "a.zip";
    try {
      // The readable entry comes first, so the bad source is not the only thing to pack and a
      // partly written archive would show up in the check below.
      PackZip(archive, {{"first.txt", Source(dir, "first.txt", "first")}, {"second", c.source}}, kPassword,
              {});
      ADD_FAILURE() << c.source;
    } catch (const PackError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("Cannot read " + c.source.string()), std::string::npos) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(archive));
  }
}

TEST(EntryNameTest, IsTheWindowsPathWithoutItsDrive) {
  // An empty result means that no entry name can be made, as for a bare drive or the two paths
  // with "..". Empty and "." parts are dropped: C:\Windows\\.\odd.dll loses its drive, the gap and
  // the dot and becomes Windows/odd.dll.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Windows\\system32\\x.dll", "Windows/system32/x.dll"},
      {"c:\\Program Files\\A B\\t.exe", "Program Files/A B/t.exe"},
      {"D:\\x.exe", "x.exe"},
      {"C:\\Windows\\\\.\\odd.dll", "Windows/odd.dll"},
      {"C:/Windows/x.dll", "Windows/x.dll"},
      {"C:\\Windows\\..\\..\\etc\\passwd", ""},
      {"C:\\..", ""},
      {"C:\\", ""},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(EntryNameOf(path), name) << path;
  }
}

}  // namespace
}  // namespace pexa::archive
