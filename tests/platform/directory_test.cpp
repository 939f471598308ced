#include "platform/directory.h"

#include <gtest/gtest.h>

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

// A depth-first walk as the scanner makes it: the Windows-form path of every file below `root`.
std::vector<std::string> Walk(const fs::path& root) {
  std::vector<std::string> files;
  WalkTrail trail;
  std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& native,
                                                                      const std::string& windows) {
    const auto step = trail.Enter(native);
    if (!step) {
      return;
    }
    ListDirectory(native, [&](const DirEntry& e) {
      if (e.name == "." || e.name == "..") {
        return true;
      }
      if (e.isDirectory) {
        walk(native / e.nativeName, windows + "\\" + e.name);
      } else {
        files.push_back(windows + "\\" + e.name);
      }
      return true;
    });
  };
  walk(root, "X:");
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

TEST(WalkTrail, LoopsAreEnteredOnceAndPseudoFileSystemsNever) {
  test::TempDir dir;
  test::WriteFile(dir / "root/a/file1.exe", "MZ");
  test::WriteFile(dir / "root/a/b/file2.exe", "MZ");
  test::WriteFile(dir / "root/back\\slash.exe", "MZ");
  fs::create_directory_symlink(dir / "root", dir / "root/a/b/up");   // a loop back to the root
  fs::create_directory_symlink(dir / "root/a", dir / "root/again");  // the same folder twice, no loop
  fs::create_directory_symlink("/proc", dir / "root/proc-link");
  fs::create_directory_symlink("/sys/kernel", dir / "root/sys-link");
  fs::create_directory_symlink("/dev", dir / "root/dev-link");
  fs::create_directory_symlink("/run", dir / "root/run-link");
  EXPECT_EQ(Walk(dir / "root"), (std::vector<std::string>{
                                    "X:\\a\\b\\file2.exe",
                                    "X:\\a\\file1.exe",
                                    "X:\\again\\b\\file2.exe",
                                    "X:\\again\\file1.exe",
                                    "X:\\back\xEF\x81\x9Cslash.exe",
                                }));
}

TEST(WalkTrail, StepsLeaveTheTrailWhenTheyEnd) {
  test::TempDir dir;
  WalkTrail trail;
  {
    const auto step = trail.Enter(dir.Path());
    EXPECT_TRUE(step);
    EXPECT_FALSE(trail.Enter(dir.Path()));
  }
  EXPECT_TRUE(trail.Enter(dir.Path()));
  EXPECT_FALSE(trail.Enter(dir / "missing"));
}

}  // namespace
}  // namespace pexa::platform
