/*
 * Exercises, in a real temporary folder, the calls that put files in place: replacing a file
 * whole, renaming a staged file over another, and creating a file only where its name is free.
 * Each test makes its own test::TempDir, so no files pass from one to the next, and then compares
 * contents, folder listings, owners or modes. Replacing and renaming return 0 on success, while
 * CreateNewFile returns a descriptor and puts its error code in an out parameter. The test of kept
 * owners needs root and skips itself otherwise.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// A directory iterator gives entries in no particular order, so the names are sorted to let tests
// compare them with a literal list. It does not go into subfolders, and links are listed under
// their own names.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
  test::TempDir dir;
  test::WriteFile(dir / "victim", "not to be touched");
  // The first round has no his.log to replace. The second removes the one the first round made and
  // writes an old one, so both the creating and the replacing path meet the planted link.
  for (const bool oldFileThere : {false, true}) {
    fs::remove(dir / "his.log");
    if (oldFileThere) {
      test::WriteFile(dir / "his.log", "old");
    }
    // create_symlink throws if the name is taken, so the link of each round has to be removed at
    // the end of the loop.
    fs::create_symlink(dir / "victim", dir / "his.log.tmp");
    ASSERT_EQ(ReplaceFile(dir / "his.log", "new content"), 0);
    EXPECT_EQ(test::ReadFile(dir / "victim"), "not to be touched");
    EXPECT_EQ(test::ReadFile(dir / "his.log"), "new content");
    EXPECT_FALSE(fs::is_symlink(dir / "his.log"));
    // Nothing is left beside it, and the planted link is not the writer's to remove.
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"his.log", "his.log.tmp", "victim"}));
    fs::remove(dir / "his.log.tmp");
  }
}

// A file written beside `file` and renamed over it, as unpacked lists are put in place.
int RenameOverWith(const fs::path& file, const std::string& content) {
  // Staged in the same folder because a rename cannot cross file systems.
  const fs::path staged = file.parent_path() / "staged.dat";
  test::WriteFile(staged, content);
  return RenameOver(staged, file);
}

TEST(ReplaceFile, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  constexpr uid_t kNobody = 65534;
  // Two rows give the owner and the group different IDs, so losing one or swapping them shows.
  // Mode 0444 has no write bit, yet replacing the file must still work.
  const struct {
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {kNobody, kNobody, 0644}, {kNobody, 0, 0640}, {0, kNobody, 0660},
      {kNobody, kNobody, 0600}, {0, 0, 0444},
  };
  // Both ways of replacing a file go through the same rows. The lambda captures nothing, which is
  // what lets it convert to a plain function pointer.
  const struct {
    const char* name;
    int (*write)(const fs::path&, const std::string&);
  } writers[] = {
      {"ReplaceFile",
       [](const fs::path& file, const std::string& content) { return ReplaceFile(file, content); }},
      {"RenameOver", RenameOverWith},
  };
  test::TempDir dir;
  for (const auto& writer : writers) {
    for (const auto& c : cases) {
      const fs::path file = dir / "his.log";
      test::WriteFile(file, "old");
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
      // chmod is not subject to the umask, so the old file has exactly the mode of the row.
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      ASSERT_EQ(writer.write(file, "new"), 0) << writer.name;
      struct stat after {};
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, c.owner) << writer.name << " " << std::oct << c.mode;
      EXPECT_EQ(after.st_gid, c.group) << writer.name << " " << std::oct << c.mode;
      // The mask drops the file type but keeps the set-ID and sticky bits, so an extra one of
      // those would fail too.
      EXPECT_EQ(after.st_mode & 07777, c.mode) << writer.name << " " << std::oct << c.mode;
      EXPECT_EQ(test::ReadFile(file), "new") << writer.name;
    }
  }
}

TEST(CreateNewFile, NeverOpensWhatStandsAtTheName) {
  test::TempDir dir;
  test::WriteFile(dir / "old.key", "old");
  // Nothing exists at target, so a call that followed this link would create it, and the exists
  // check below would show that.
  fs::create_symlink(dir / "target", dir / "link.key");
  for (const char* name : {"old.key", "link.key"}) {
    int error = 0;
    EXPECT_FALSE(CreateNewFile(dir / name, 0600, error).Valid()) << name;
    EXPECT_EQ(error, EEXIST) << name;
  }
  EXPECT_EQ(test::ReadFile(dir / "old.key"), "old");
  EXPECT_FALSE(fs::exists(dir / "target"));

  // Starts at -1 so that the 0 expected below must have been written by the successful call.
  int error = -1;
  const UniqueFd fd = CreateNewFile(dir / "new.key", 0600, error);
  ASSERT_TRUE(fd.Valid());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(WriteAll(fd.Get(), "secret", 6), 0);
  EXPECT_EQ(test::ReadFile(dir / "new.key"), "secret");
  EXPECT_EQ(fs::status(dir / "new.key").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Made by name in a folder held open: the file lands in that folder even after it was renamed and
// another put in its place, and a link planted at the name there is not written through.
TEST(CreateNewFile, InAFolderHeldOpenLandsThereAndNeverThroughALink) {
  test::TempDir dir;
  fs::create_directory(dir / "Temp");
  test::WriteFile(dir / "victim", "keep");
  ::chmod((dir / "victim").c_str(), 0600);
  int error = -1;
  const UniqueFd folder = OpenFolder(dir / "Temp", error);
  ASSERT_TRUE(folder.Valid());
  fs::rename(dir / "Temp", dir / "moved");
  fs::create_directory(dir / "Temp");
  // The two links tell the folders apart. If the calls went by the path Temp, "planted" would be
  // free and "held" taken, the reverse of what is expected below.
  fs::create_symlink(dir / "victim", dir / "moved" / "planted");
  fs::create_symlink(dir / "victim", dir / "Temp" / "held");

  EXPECT_FALSE(CreateNewFile(FileAt(folder.Get(), "planted"), 0600, error).Valid());
  EXPECT_EQ(error, EEXIST);
  const UniqueFd made = CreateNewFile(FileAt(folder.Get(), "held"), 0600, error);
  ASSERT_TRUE(made.Valid()) << error;
  EXPECT_EQ(WriteAll(made.Get(), "new", 3), 0);

  EXPECT_EQ(test::ReadFile(dir / "moved" / "held"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "Temp" / "held"));
  EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");
  EXPECT_EQ(fs::status(dir / "victim").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ReplaceFile, ANewFileBelongsToTheWriterWithTheUsualMode) {
  test::TempDir dir;
  // The umask belongs to the whole process and a failing ASSERT_EQ returns at once, so the old
  // mask is put back before the first check. 0666 less 022 gives the 0644 expected below.
  const mode_t mask = ::umask(022);
  const int error = ReplaceFile(dir / "new.ini", "[Ver]\r\n");
  ::umask(mask);
  ASSERT_EQ(error, 0);
  struct stat made {};
  ASSERT_EQ(::stat((dir / "new.ini").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, ::geteuid());
  EXPECT_EQ(made.st_mode & 07777, 0644u);
}

TEST(ReplaceFile, TwoWritersAtOnceNeverLeaveAMixedFile) {
  test::TempDir dir;
  const fs::path file = dir / "path.ls";
  // The contents differ in both length and letter, 262144 times 'a' and 131072 times 'b', so a
  // cut-off or blended file equals neither.
  const std::string contents[] = {std::string(256 << 10, 'a'), std::string(128 << 10, 'b')};
  // The file has to exist before the reading loop starts, or an early read could be counted as
  // mixed.
  ASSERT_EQ(ReplaceFile(file, contents[0]), 0);
  std::atomic<int> failures{0};
  std::atomic<int> writersDone{0};
  std::vector<std::thread> writers;
  for (const std::string& content : contents) {
    writers.emplace_back([&, &content = content] {
      for (int i = 0; i < 100; ++i) {
        if (ReplaceFile(file, content) != 0) {
          ++failures;
        }
      }
      ++writersDone;
    });
  }
  int mixed = 0;
  // This thread keeps reading while the writers run, so a half-written state has many chances to
  // be seen. Only this thread touches mixed, which is why it need not be atomic.
  while (writersDone < 2) {
    const std::string seen = test::ReadFile(file);
    if (seen != contents[0] && seen != contents[1]) {
      ++mixed;
    }
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  const std::string last = test::ReadFile(file);
  EXPECT_TRUE(last == contents[0] || last == contents[1]);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"path.ls"});
}

}  // namespace
}  // namespace pexa::platform
