#include "platform/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

std::vector<DirEntry> List(const fs::path& dir) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(ListDirectory(dir, [&](const DirEntry& e) {
    entries.push_back(e);
    return true;
  }));
  return entries;
}

// The Windows-form path of every file a walk finds below `root` (on a drive whose folder is `drive`),
// in the order met, and the folders it could not list.
struct Walked {
  std::vector<std::string> files;
  std::vector<std::string> unlisted;
};
Walked WalkOnce(FolderWalk& walk, const fs::path& root, const fs::path& drive) {
  Walked walked;
  walk.Walk("X:", root, drive,
            {[] { return true; },
             [&](const std::string& path, const FileAt&) { walked.files.push_back(path); },
             [&](const std::string& path) { walked.unlisted.push_back(path); },
             {}});
  return walked;
}
std::vector<std::string> Walk(const fs::path& root, const fs::path& drive = {}) {
  FolderWalk walk;
  std::vector<std::string> files = WalkOnce(walk, root, drive).files;
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ListDirectory, DotsFirstThenEveryEntryWithSizeAndKind) {
  test::TempDir dir;
  test::WriteFile(dir / "a.exe", "MZ1234");
  test::WriteFile(dir / ".hidden", "");
  test::MakeFolders(dir.Path(), {"sub"});
  fs::create_symlink(dir / "a.exe", dir / "link.exe");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const std::vector<DirEntry> entries = List(dir.Path());
  ASSERT_EQ(entries.size(), 7U);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  const auto find = [&](const char* name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.name == name; });
  };
  EXPECT_EQ(find("a.exe").size, 6U);
  EXPECT_FALSE(find("a.exe").isDirectory);
  EXPECT_EQ(find("link.exe").size, 6U);  // a link is the file it points to
  EXPECT_TRUE(find("sub").isDirectory);
  EXPECT_FALSE(find(".hidden").isDirectory);
  EXPECT_FALSE(find("dangling").isDirectory);
}

TEST(ListDirectory, StopsWhenAskedAndFailsOnWhatIsNoFolder) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "x");
  int seen = 0;
  EXPECT_TRUE(ListDirectory(dir.Path(), [&](const DirEntry&) { return ++seen < 1; }));
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(ListDirectory(dir / "file", [](const DirEntry&) { return true; }));
  EXPECT_FALSE(ListDirectory(dir / "missing", [](const DirEntry&) { return true; }));
}

TEST(FolderWalk, EachFolderIsEnteredOnceAndPseudoFileSystemsNever) {
  test::TempDir dir;
  test::WriteFile(dir / "root/a/file1.exe", "MZ");
  test::WriteFile(dir / "root/a/b/file2.exe", "MZ");
  test::WriteFile(dir / "root/back\\slash.exe", "MZ");
  fs::create_directory_symlink(dir / "root", dir / "root/a/b/up");   // a loop back to the root
  fs::create_directory_symlink(dir / "root/a", dir / "root/again");  // the same folder twice, no loop
  for (const char* pseudo : {"/proc", "/sys/kernel", "/dev", "/run", "/dev/pts", "/dev/shm"}) {
    if (fs::is_directory(pseudo)) {
      std::string name = fs::path(pseudo).relative_path().string();
      std::replace(name.begin(), name.end(), '/', '-');
      fs::create_directory_symlink(pseudo, dir / "root" / name);
    }
  }
  // "a" is met either as itself or as "again", whichever the folder lists first; never both.
  const std::vector<std::string> files = Walk(dir / "root", "/");
  const std::string a =
      std::find(files.begin(), files.end(), "X:\\a\\file1.exe") != files.end() ? "a" : "again";
  EXPECT_EQ(files, (std::vector<std::string>{
                       "X:\\" + a + "\\b\\file2.exe",
                       "X:\\" + a + "\\file1.exe",
                       "X:\\back\xEF\x81\x9Cslash.exe",
                   }));
}

TEST(FolderWalk, LinksThatNameTheSameFoldersManyWaysAreWalkedOnce) {
  // Each level holds files and two links to the next level: 2^40 paths, 40 folders. The walk goes
  // deeper than the folders it keeps open, so it must find the folders it left through links again
  // and walk the rest of them (names differ per level, so some files are listed after the links).
  test::TempDir dir;
  constexpr int kLevels = 40;
  constexpr int kFilesPerLevel = 4;
  // A name and a number, put together in appends: GCC 12 at -O3 takes a literal put before a string
  // for an overlapping copy.
  const auto numbered = [](std::string name, int n) { return name.append(std::to_string(n)); };
  const auto level = [&](int n) { return dir / "tree" / numbered("l", n); };
  for (int n = 0; n < kLevels; ++n) {
    for (int i = 0; i < kFilesPerLevel; ++i) {
      test::WriteFile(level(n) / (numbered("f", n) + "-" + std::to_string(i) + ".exe"), "MZ");
    }
    if (n + 1 < kLevels) {
      fs::create_directory_symlink(level(n + 1), level(n) / numbered("left", n));
      fs::create_directory_symlink(level(n + 1), level(n) / numbered("right", n));
    }
  }
  FolderWalk walk;
  const Walked walked = WalkOnce(walk, level(0), dir.Path());
  // Every file once, by its own name (each is met along one of the many paths to its folder).
  std::set<std::string> names;
  for (const std::string& file : walked.files) {
    names.insert(file.substr(file.rfind('\\') + 1));
  }
  EXPECT_EQ(walked.files.size(), static_cast<std::size_t>(kLevels * kFilesPerLevel));
  EXPECT_EQ(names.size(), walked.files.size());
  EXPECT_TRUE(walked.unlisted.empty());

  // The same object is one scan pass: a second target met again adds nothing.
  EXPECT_EQ(WalkOnce(walk, level(5), dir.Path()).files, std::vector<std::string>{});
}

TEST(FolderWalk, LinksLeaveNeitherTheDriveNorTheWalkedTree) {
  test::TempDir dir;
  test::WriteFile(dir / "drive/target/own.exe", "MZ");
  test::WriteFile(dir / "drive/target/sub/deeper.exe", "MZ");
  test::WriteFile(dir / "drive/elsewhere/on-drive.exe", "MZ");
  test::WriteFile(dir / "home/off-drive.exe", "MZ");
  fs::create_directory_symlink(dir / "drive/elsewhere", dir / "drive/target/to-drive");
  fs::create_directory_symlink(dir / "drive/target/sub", dir / "drive/target/to-tree");
  fs::create_directory_symlink(dir / "home", dir / "drive/target/to-home");
  fs::create_symlink(dir / "home/off-drive.exe", dir / "drive/target/file-link.exe");
  // A target off its drive (a Wine profile folder linked to the Linux home) is walked as given.
  fs::create_directory_symlink(dir / "home", dir / "drive/profile");

  const struct {
    const char* target;
    std::vector<std::string> files;
  } cases[] = {
      {"drive/target",
       {"X:\\file-link.exe", "X:\\own.exe", "X:\\sub\\deeper.exe", "X:\\to-drive\\on-drive.exe"}},
      {"drive/profile", {"X:\\off-drive.exe"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> files = Walk(dir / c.target, dir / "drive");
    // "sub" may be met first as itself or through "to-tree"; either way once.
    std::replace(files.begin(), files.end(), std::string("X:\\to-tree\\deeper.exe"),
                 std::string("X:\\sub\\deeper.exe"));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.target;
  }
}

TEST(FolderWalk, FoldersThatCannotBeListedAreReported) {
  test::TempDir dir;
  test::WriteFile(dir / "root/open/seen.exe", "MZ");
  test::WriteFile(dir / "root/locked/hidden.exe", "MZ");
  fs::permissions(dir.Path(), fs::perms::all);
  fs::permissions(dir / "root", fs::perms::all);
  fs::permissions(dir / "root/open", fs::perms::all);
  fs::permissions(dir / "root/locked", fs::perms::none);
  // Root lists every folder; the walk runs as nobody in a child so that the lock holds.
  const int child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) {
      ::_exit(10);
    }
    FolderWalk walk;
    const Walked walked = WalkOnce(walk, dir / "root", dir.Path());
    const bool right = walked.files == std::vector<std::string>{"X:\\open\\seen.exe"} &&
                       walked.unlisted == std::vector<std::string>{"X:\\locked"};
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Creates `depth` nested folders named "d" below `top`, by descriptor (the path soon outgrows what the
// system accepts), with a file at the bottom.
void MakeDeepTree(const fs::path& top, int depth, std::string_view file, std::string_view content) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  const int out = ::openat(fd, std::string(file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(out);
}

TEST(FolderWalk, ATreeDeeperThanAnyPathIsWalkedWithFewDescriptors) {
  test::TempDir dir;
  constexpr int kDepth = 50'000;
  fs::create_directory(dir / "deep");
  MakeDeepTree(dir / "deep", kDepth, "sample.exe", "MZ deep");
  if (HasFatalFailure()) {
    return;
  }
  std::string expected = "X:";
  for (int level = 0; level < kDepth; ++level) {
    expected += "\\d";
  }
  expected += "\\sample.exe";
  // The walk runs in a child that may hold 256 descriptors at once.
  const int child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      ::_exit(10);
    }
    FolderWalk walk;
    std::vector<std::string> found;
    std::string header;
    walk.Walk("X:", dir / "deep", dir.Path(),
              {[] { return true; },
               [&](const std::string& path, const FileAt& file) {
                 found.push_back(path);
                 ReadFirstBytes(file, 2, header);
               },
               [](const std::string&) { ::_exit(11); },
               {}});
    ::_exit(found == std::vector<std::string>{expected} && header == "MZ" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The paths are too long for the fixture's own clean-up; rm walks by descriptor.
  EXPECT_EQ(test::RunCommand("rm -rf " + test::ShellQuote((dir / "deep").string())).status, 0);
}

}  // namespace
}  // namespace pexa::platform
