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
// A file opened below a drive's root: links that stay inside are followed, as a path lookup would; a link
// that leads out (absolute, climbing, or a folder link on the way) is never followed, so a user's
// C:\Users\bob\evil.exe -> /etc/shadow does not hand over the file it names. Where no link may be
// followed at all, none is.
TEST_F(EntryBeneathTest, AFileIsReadBelowItsDriveWithNoLinkLeadingOut) {
  fs::create_symlink("../Both/Sub/deep.exe", dir_ / "drive/One/relative.exe");
  fs::create_symlink("../../outside/victim.exe", dir_ / "drive/One/climbing.exe");
  const struct {
    const char* below;
    LinksBeneath links;
    int error;  // 0: read, with the content of `content`
    const char* content;
  } cases[] = {
      {"One/Only.exe", LinksBeneath::StayingInside, 0, "drive/One/Only.exe"},
      {"One/relative.exe", LinksBeneath::StayingInside, 0, "drive/Both/Sub/deep.exe"},
      {"Inside/Only.exe", LinksBeneath::StayingInside, kLinkLeadsOut, ""},  // an absolute folder link
      {"One/link.exe", LinksBeneath::StayingInside, kLinkLeadsOut, ""},     // absolute, to outside
      {"One/climbing.exe", LinksBeneath::StayingInside, kLinkLeadsOut, ""},
      {"Out/victim.exe", LinksBeneath::StayingInside, kLinkLeadsOut, ""},
      {"../outside/victim.exe", LinksBeneath::StayingInside, kLinkLeadsOut, ""},
      {"One/relative.exe", LinksBeneath::None, kLinkNotFollowed, ""},
      {"One/Only.exe", LinksBeneath::None, 0, "drive/One/Only.exe"},
      {"One/missing.exe", LinksBeneath::StayingInside, ENOENT, ""},
      {"One", LinksBeneath::StayingInside, EISDIR, ""},
  };
  for (const auto& c : cases) {
    int error = 0;
    OpenedFile opened;
    const UniqueFd fd = OpenSharedReadBeneath(dir_ / "drive", c.below, c.links, &error, &opened);
    EXPECT_EQ(fd.Valid(), c.error == 0) << c.below;
    if (c.error != 0) {
      EXPECT_EQ(error, c.error) << c.below;
      continue;
    }
    std::string content;
    ASSERT_EQ(ReadBlocksFrom(fd.Get(),
                             [&content](const unsigned char* data, std::size_t size) {
                               content.append(reinterpret_cast<const char*>(data), size);
                               return true;
                             }),
              0);
    EXPECT_EQ(content, c.content) << c.below;
    EXPECT_EQ(opened.size, content.size()) << c.below;
  }
  EXPECT_EQ(SystemErrorText(kLinkLeadsOut), "A symbolic link on the way leads out of the drive");
}

}  // namespace pexa::platform
