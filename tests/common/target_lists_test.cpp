/*
 * Checks how scan targets are gathered into path.ls, one to a line, for the Quick, Full and Custom
 * modes. The fixture lays out folders for drives C and D below a temporary folder, maps them as
 * DOS devices and builds the folder table from that map. The tests write lists into the same
 * temporary folder and compare the bytes of path.ls. Custom lists start from path1.ls, which is
 * read, sorted and freed of duplicates first.
 */
#include "common/target_lists.h"

#include <gtest/gtest.h>

#include "common/text_file.h"
#include "platform/shell_folders.h"
#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

using Lines = std::vector<std::string>;

class TargetListsTest : public testing::Test {
 protected:
  TargetListsTest()
      : drives_(platform::DriveMap::FromDosDevices(MakeDrives())),
        folders_(BuildFolderTable(platform::SpecialFolders(drives_, "Demo"))) {}

  [[nodiscard]] std::string TargetList() const { return test::ReadFile(dir_ / "path.ls"); }

  // The order of these members matters: drives_ is made from folders created inside dir_, and
  // folders_ is made from drives_.
  test::TempDir dir_;
  platform::DriveMap drives_;
  FolderTable folders_;

 private:
  std::filesystem::path MakeDrives() {
    test::MakeFolders(dir_.Path(), {"c/WINDOWS/System32", "d"});
    return test::MakeDosDevices(dir_ / "dosdevices", {{'c', dir_ / "c"}, {'d', dir_ / "d"}});
  }
};

TEST_F(TargetListsTest, QuickAndFullTargets) {
  EXPECT_TRUE(WriteQuickTargets(dir_.Path(), folders_).empty());
  EXPECT_EQ(TargetList(), "C:\\WINDOWS\r\n");
  // Both drives lie inside the temporary folder, so the Full expectation depends on the disk
  // beneath it. The Quick checks above have run by then.
  if (platform::DriveTypeOfFolder(dir_.Path()) != platform::DriveType::Fixed) {
    GTEST_SKIP() << "the temporary folder is not on a fixed disk here";
  }
  // A drive whose folder is gone is absent from the list.
  std::filesystem::remove(dir_ / "d");
  WriteFullTargets(dir_.Path(), drives_);
  EXPECT_EQ(TargetList(), "C:\r\n");
}

// A Custom scan walks the list as whoever asked for it wrote it; a Quick one writes its own.
TEST_F(TargetListsTest, ACustomStartKeepsTheListAQuickOneWritesIt) {
  WriteTextLines(dir_ / "path.ls", {"D:\\Picked"});
  EXPECT_TRUE(WriteModeTargets(ScanMode::Custom, dir_.Path(), folders_, drives_).empty());
  EXPECT_EQ(TargetList(), "D:\\Picked\r\n");
  EXPECT_TRUE(WriteModeTargets(ScanMode::Quick, dir_.Path(), folders_, drives_).empty());
  EXPECT_EQ(TargetList(), "C:\\WINDOWS\r\n");
}

TEST_F(TargetListsTest, CustomTargetsAreSortedWithoutDuplicatesOrTrailingBackslashes) {
  // Mixed line ends give eight entries. C:\Tools and d:\tools repeat earlier ones in another case
  // and drop out, while the blank line stays as an empty entry that sorts first, which leaves six.
  test::WriteFile(dir_ / "path1.ls",
                  "D:\\Tools\r\nC:\\\r\nc:\\tools\nC:\r\n\r\nC:\\Tools\rd:\\tools\r\nB:\\Zeta\r\n");
  EXPECT_EQ(ReadCustomFolders(dir_.Path()), (Lines{"", "B:\\Zeta", "C:", "C:\\", "c:\\tools", "D:\\Tools"}));
  EXPECT_TRUE(WriteCustomTargets(dir_.Path()).empty());
  // C:\ and C: both survive the duplicate test and only then lose the backslash.
  EXPECT_EQ(TargetList(), "\r\nB:\\Zeta\r\nC:\r\nC:\r\nc:\\tools\r\nD:\\Tools\r\n");
  test::WriteFile(dir_ / "path1.ls", "");
  EXPECT_TRUE(WriteCustomTargets(dir_.Path()).empty());
  EXPECT_EQ(TargetList(), "");
}

TEST_F(TargetListsTest, RememberedFoldersIgnoreCaseBeyondAscii) {
  // The literals are split after \xA9 and \x89 because a following e or E would count as another
  // digit of the hexadecimal escape.
  test::WriteFile(dir_ / "path1.ls",
                  "C:\\Donn\xC3\xA9"
                  "es\r\nC:\\DONN\xC3\x89"
                  "ES\r\nC:\\\xD0\x90\xD0\xB1\r\n"
                  "c:\\\xD0\xB0\xD0\x91\r\nC:\\Dz\r\n");
  // One entry per folder, the first spelling kept; the Cyrillic names sort after the Latin ones.
  EXPECT_EQ(ReadCustomFolders(dir_.Path()), (Lines{"C:\\Donn\xC3\xA9"
                                                   "es",
                                                   "C:\\Dz", "C:\\\xD0\x90\xD0\xB1"}));
}

TEST_F(TargetListsTest, MissingRememberedFoldersIsAFileOpenError) {
  EXPECT_THROW(ReadCustomFolders(dir_.Path()), FileOpenError);
  EXPECT_THROW(static_cast<void>(WriteCustomTargets(dir_.Path())), FileOpenError);
}

TEST_F(TargetListsTest, TheFirstTargetDecidesOnTheSystemCheck) {
  const struct {
    Lines targets;
    bool system;
  } cases[] = {
      {{"C:\\WINDOWS"}, true},
      {{"c:\\windows\\system32"}, true},
      {{"c:"}, true},
      {{"C:\\Windows\\Temp"}, false},
      {{"A:", "C:"}, false},
      {{"D:", "C:\\WINDOWS"}, false},
      {{}, false},
      {{"C:\\"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstTargetIsSystem(c.targets, folders_), c.system) << testing::PrintToString(c.targets);
  }
}

}  // namespace
}  // namespace pexa::common
