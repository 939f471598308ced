#include "platform/entry_beneath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// A drive folder with names that differ only in case, a folder link inside it and one leading out.
class EntryBeneathTest : public testing::Test {
 protected:
  void SetUp() override {
    test::MakeFolders(dir_.Path(), {"drive/Both/Sub", "drive/One", "outside"});
    for (const char* file : {"drive/Both/Evil.exe", "drive/Both/EVIL.EXE", "drive/Both/evil.EXE",
                             "drive/One/Only.exe", "drive/Both/Sub/deep.exe", "outside/victim.exe"}) {
      test::WriteFile(dir_ / file, file);
    }
    fs::create_directory_symlink(dir_ / "drive/One", dir_ / "drive/Inside");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "drive/Out");
    fs::create_symlink(dir_ / "outside/victim.exe", dir_ / "drive/One/link.exe");
  }

  [[nodiscard]] EntryBeneath Find(const std::vector<std::string>& names, FolderLinks links) const {
    return FindEntryBeneath(dir_ / "drive", names, links);
  }

  test::TempDir dir_;
};

TEST_F(EntryBeneathTest, NamesFollowTheCaseRulesAndLinksOnTheWayOnlyWhenAllowed) {
  struct Case {
    std::vector<std::string> names;
    FolderLinks links;
    EntryStatus status;
    std::string name;     // on disk, when found
    std::string holding;  // the entry that is found, below dir_ (identity compared)
  };
  const std::vector<Case> cases{
      {{"Both", "Evil.exe"}, FolderLinks::Refuse, EntryStatus::Found, "Evil.exe", "drive/Both/Evil.exe"},
      {{"both", "EVIL.EXE"}, FolderLinks::Refuse, EntryStatus::Found, "EVIL.EXE", "drive/Both/EVIL.EXE"},
      {{"Both", "eVIL.exe"}, FolderLinks::Refuse, EntryStatus::Ambiguous, "", ""},
      {{"ONE", "only.EXE"}, FolderLinks::Refuse, EntryStatus::Found, "Only.exe", "drive/One/Only.exe"},
      {{"One", "gone.exe"}, FolderLinks::Refuse, EntryStatus::Missing, "", ""},
      {{"One", "Only.exe", "below.exe"}, FolderLinks::Refuse, EntryStatus::Missing, "", ""},
      {{"Both", "sub", "deep.exe"},
       FolderLinks::Refuse,
       EntryStatus::Found,
       "deep.exe",
       "drive/Both/Sub/deep.exe"},
      // A final link is the entry itself, never its target.
      {{"One", "link.exe"}, FolderLinks::Refuse, EntryStatus::Found, "link.exe", "drive/One/link.exe"},
      {{"Out", "victim.exe"}, FolderLinks::Refuse, EntryStatus::LinkOnTheWay, "", ""},
      {{"inside", "Only.exe"}, FolderLinks::Refuse, EntryStatus::LinkOnTheWay, "", ""},
      {{"Out", "victim.exe"}, FolderLinks::Follow, EntryStatus::Found, "victim.exe", "outside/victim.exe"},
      {{"One", ".."}, FolderLinks::Follow, EntryStatus::Failed, "", ""},
      {{}, FolderLinks::Follow, EntryStatus::Failed, "", ""},
  };
  for (const Case& c : cases) {
    std::string title;
    for (const std::string& name : c.names) {
      title += "/" + name;
    }
    const EntryBeneath entry = Find(c.names, c.links);
    EXPECT_EQ(entry.status, c.status) << title;
    if (c.status == EntryStatus::Found) {
      EXPECT_EQ(entry.name, c.name) << title;
      EXPECT_EQ(entry.identity, IdentityOf(dir_ / c.holding)) << title;
      EXPECT_TRUE(entry.folder.Valid()) << title;
      EXPECT_FALSE(entry.isDirectory) << title;
    }
  }
}

TEST_F(EntryBeneathTest, IdentityIsTheLinksOwn) {
  const auto link = IdentityOf(dir_ / "drive/One/link.exe");
  const auto target = IdentityOf(dir_ / "outside/victim.exe");
  ASSERT_TRUE(link && target);
  EXPECT_NE(*link, *target);
  EXPECT_FALSE(IdentityOf(dir_ / "drive/missing.exe"));
}

}  // namespace
}  // namespace pexa::platform
