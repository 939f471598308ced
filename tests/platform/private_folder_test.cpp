/*
 * Checks a folder that lives as long as the object owning it: Create makes it below a parent,
 * under a name starting with the given prefix, and the owner's end removes it with its content.
 * Moving the object hands that duty on. A failed Create gives an object that is not valid and an
 * error number.
 */
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, IsMadeForItsOwnerAloneUnderANameOfItsOwn) {
  test::TempDir dir;
  // Starts at a value that is not success, so that the 0 expected below shows Create sets it on
  // success too.
  int error = -1;
  const PrivateFolder first = PrivateFolder::Create(dir.Path(), ".work-", error);
  ASSERT_TRUE(first.Valid());
  EXPECT_EQ(error, 0);
  const PrivateFolder second = PrivateFolder::Create(dir.Path(), ".work-", error);
  ASSERT_TRUE(second.Valid());

  EXPECT_NE(first.Path(), second.Path());
  for (const PrivateFolder* folder : {&first, &second}) {
    EXPECT_EQ(folder->Path().parent_path(), dir.Path());
    EXPECT_TRUE(folder->Path().filename().string().starts_with(".work-")) << folder->Path();
    EXPECT_TRUE(fs::is_directory(folder->Path()));
    EXPECT_EQ(fs::status(folder->Path()).permissions(), fs::perms::owner_all) << folder->Path();
  }
}

TEST(PrivateFolder, GoesWithEverythingInItButNothingItLinksTo) {
  test::TempDir dir;
  const fs::path outside = dir / "outside" / "kept.txt";
  test::WriteFile(outside, "kept");
  fs::path made;
  {
    int error = 0;
    const PrivateFolder folder = PrivateFolder::Create(dir.Path(), "pexa-", error);
    ASSERT_TRUE(folder.Valid());
    made = folder.Path();
    test::WriteFile(made / "deep" / "er" / "file.bin", "bytes");
    // A removal that followed this link would delete kept.txt, which lies outside the private
    // folder.
    fs::create_directory_symlink(outside.parent_path(), made / "deep" / "link");
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test::ReadFile(outside), "kept");
}

TEST(PrivateFolder, AMovedFolderGoesWithItsLastOwnerOnly) {
  test::TempDir dir;
  int error = 0;
  // The optional lets the test destroy the moved-from object with reset while the new owner is
  // still alive.
  std::optional<PrivateFolder> first = PrivateFolder::Create(dir.Path(), "pexa-", error);
  ASSERT_TRUE(first->Valid());
  const fs::path made = first->Path();
  {
    const PrivateFolder second(std::move(*first));
    EXPECT_EQ(second.Path(), made);
    first.reset();  // the object moved from goes first and leaves the folder alone
    EXPECT_TRUE(fs::is_directory(made));
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(PrivateFolder, AParentThatIsNoFolderIsReportedAndNotMade) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "");
  const struct {
    fs::path parent;
    int error;
  } cases[] = {
      {dir / "missing", ENOENT},
      {dir / "missing" / "deeper", ENOENT},
      {dir / "file", ENOTDIR},
  };
  for (const auto& c : cases) {
    int error = 0;
    const PrivateFolder folder = PrivateFolder::Create(c.parent, "pexa-", error);
    EXPECT_FALSE(folder.Valid()) << c.parent;
    EXPECT_TRUE(folder.Path().empty()) << c.parent;
    EXPECT_EQ(error, c.error) << c.parent;
  }
  // Create makes only the folder itself, so the failed "missing/deeper" case must not have left
  // its parent behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace pexa::platform
