#include "platform/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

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

// The Windows-form path of every file a walk finds below `root`, in the order met, and the folders it
// could not list.
struct Walked {
  std::vector<std::string> files;
  std::vector<std::string> unlisted;
};
Walked WalkOnce(FolderWalk& walk, const fs::path& root) {
  Walked walked;
  walk.Walk("X:", root,
            {[] { return true; },
             [&](const std::string& path, const FileAt&) { walked.files.push_back(path); },
             [&](const std::string& path, int) { walked.unlisted.push_back(path); },
             {}});
  return walked;
}
std::vector<std::string> Walk(const fs::path& root) {
  FolderWalk walk;
  std::vector<std::string> files = WalkOnce(walk, root).files;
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

TEST(FolderWalk, LinksToFoldersAreNeverEnteredAndLinksToFilesAreFiles) {
  // As ntfs-3g shows a Windows drive: "Documents and Settings" is a junction to "Users", listed first.
  test::TempDir dir;
  test::WriteFile(dir / "drive/Users/alice/Desktop/threat.exe", "MZ");
  test::WriteFile(dir / "drive/ProgramData/shared.exe", "MZ");
  test::WriteFile(dir / "drive/back\\slash.exe", "MZ");
  test::WriteFile(dir / "home/off-drive.exe", "MZ");
  fs::create_directory_symlink(dir / "drive/Users", dir / "drive/Documents and Settings");
  fs::create_directory_symlink(dir / "drive/ProgramData", dir / "drive/Users/All Users");
  fs::create_directory_symlink(dir / "drive", dir / "drive/Users/alice/loop");
  fs::create_directory_symlink(dir / "home", dir / "drive/Users/alice/Music");
  fs::create_directory_symlink("/proc", dir / "drive/proc");
  fs::create_symlink(dir / "home/off-drive.exe", dir / "drive/file-link.exe");
  fs::create_symlink(dir / "nowhere", dir / "drive/dangling.exe");
  // A target that is itself a link (a Wine profile folder linked to the Linux home) is walked as given.
  fs::create_directory_symlink(dir / "home", dir / "drive/profile");

  const struct {
    const char* target;
    std::vector<std::string> files;
  } cases[] = {
      {"drive",
       {"X:\\ProgramData\\shared.exe", "X:\\Users\\alice\\Desktop\\threat.exe",
        "X:\\back\xEF\x81\x9Cslash.exe", "X:\\dangling.exe", "X:\\file-link.exe"}},
      {"drive/profile", {"X:\\off-drive.exe"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Walk(dir / c.target), c.files) << c.target;
  }
}

TEST(FolderWalk, EachFolderIsEnteredOncePerPassAndPseudoFileSystemsNever) {
  test::TempDir dir;
  test::WriteFile(dir / "root/a/file1.exe", "MZ");
  test::WriteFile(dir / "root/a/b/file2.exe", "MZ");
  FolderWalk walk;
  EXPECT_EQ(WalkOnce(walk, dir / "root").files.size(), 2U);
  // The same object is one scan pass: a target met again adds nothing.
  EXPECT_EQ(WalkOnce(walk, dir / "root/a").files, std::vector<std::string>{});
  // A pseudo file system named as the target is not entered either.
  for (const char* pseudo : {"/proc", "/sys/kernel", "/dev", "/run", "/dev/pts", "/dev/shm"}) {
    if (fs::is_directory(pseudo)) {
      EXPECT_EQ(Walk(pseudo), std::vector<std::string>{}) << pseudo;
    }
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
    const Walked walked = WalkOnce(walk, dir / "root");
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
    walk.Walk("X:", dir / "deep",
              {[] { return true; },
               [&](const std::string& path, const FileAt& file) {
                 found.push_back(path);
                 ReadFirstBytes(file, 2, header);
               },
               [](const std::string&, int) { ::_exit(11); },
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
