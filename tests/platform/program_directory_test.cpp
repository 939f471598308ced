// The program directory of a system-wide installation: each user's own folder, where the
// installation's files appear as links until the user's own file replaces one.

#include "platform/program_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// Checks how a user's own program folder is laid over a shared installation, when an installation
// counts as system-wide, where the user's folder lies, and which program folders root refuses. The
// overlay tests build a small installation tree, run OverlayInstallation on it and compare links
// and contents on both sides; a second run over the same two folders stands for a later start. The
// other tests use no fixture: they arrange modes, owners or environment variables and check the
// answer. Two of them depend on whether the test itself runs as root.
class OverlayTest : public testing::Test {
 protected:
  OverlayTest() {
    test::WriteFile(installation_ / "vendor.ini", "[Codec]\n");
    test::WriteFile(installation_ / kSystemWideMarker, "");
    test::WriteFile(installation_ / "path1.ls", "");
    test::WriteFile(installation_ / "data" / "lib1.dat", "shipped 1");
    test::WriteFile(installation_ / "deep" / "DeepExt0.db", "shipped deep");
  }

  // symlink_status looks at the entry itself, so a copied file fails here while a dangling link
  // can still pass. read_symlink returns the stored text, so the target must be spelled exactly as
  // expected.
  static bool LinksTo(const fs::path& link, const fs::path& target) {
    return fs::is_symlink(fs::symlink_status(link)) && fs::read_symlink(link) == target;
  }

  // Must stay above the two paths: members are initialised in declaration order, and both paths
  // are built from it.
  test::TempDir dir_;
  fs::path installation_ = dir_ / "usr" / "lib" / "pexa-vazazaruzir";
  fs::path user_ = dir_ / "home" / ".local" / "share" / "pexa-vazazaruzir";
};

TEST_F(OverlayTest, FirstStartMakesAPrivateFolderOfLinksByName) {
  ASSERT_EQ(OverlayInstallation(installation_, user_), "");
  struct stat st {};
  ASSERT_EQ(::stat(user_.c_str(), &st), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits as well, so the mode must be 0700
  // and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const char* name : {"vendor.ini", "path1.ls", "data/lib1.dat", "deep/DeepExt0.db"}) {
    EXPECT_TRUE(LinksTo(user_ / name, installation_ / name)) << name;
  }
  EXPECT_EQ(test::ReadFile(user_ / "data" / "lib1.dat"), "shipped 1");
  // The marker must not be carried over: IsSystemWideInstallation would take the user's folder for
  // another shared installation. symlink_status makes a dangling link under that name count as
  // present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user_ / kSystemWideMarker)));
  // Folders must be real ones, since a linked folder would send the user's new files into the
  // installation. Temp has no counterpart in the installation, so the overlay makes it itself.
  for (const char* folder : {"data", "deep", "Temp"}) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(user_ / folder))) << folder;
  }
}

TEST_F(OverlayTest, TheUsersFilesReplaceLinksAndLaterStartsKeepThem) {
  ASSERT_EQ(OverlayInstallation(installation_, user_), "");
  // An update writes the user's list; a list made anew, the history and the settings are the user's.
  ASSERT_EQ(ReplaceFile(user_ / "data" / "lib1.dat", "updated 1"), 0);
  ASSERT_EQ(ReplaceFile(user_ / "his.log", "a,b,c\r\n"), 0);
  // The replacement must take the link's place; writing through the link would have changed the
  // shared file.
  EXPECT_EQ(test::ReadFile(installation_ / "data" / "lib1.dat"), "shipped 1");
  EXPECT_FALSE(fs::exists(installation_ / "his.log"));

  // A package upgrade adds one list and drops another.
  test::WriteFile(installation_ / "data" / "lib2.dat", "shipped 2");
  // This leaves the user's link from the first run dangling, and the second run has to clear it
  // away.
  fs::remove(installation_ / "deep" / "DeepExt0.db");
  // A link of the user's own that leads nowhere is theirs to keep.
  fs::create_symlink(dir_ / "nowhere", user_ / "deep" / "mine.db");

  ASSERT_EQ(OverlayInstallation(installation_, user_), "");
  EXPECT_EQ(test::ReadFile(user_ / "data" / "lib1.dat"), "updated 1");
  EXPECT_EQ(test::ReadFile(user_ / "his.log"), "a,b,c\r\n");
  EXPECT_TRUE(LinksTo(user_ / "data" / "lib2.dat", installation_ / "data" / "lib2.dat"));
  // Following the link would report a dangling one as absent and hide a link that was left behind,
  // so the entry itself is examined.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user_ / "deep" / "DeepExt0.db")));
  EXPECT_TRUE(LinksTo(user_ / "deep" / "mine.db", dir_ / "nowhere"));
}

TEST_F(OverlayTest, AFolderThatCannotBeMadeIsNamedInTheFailure) {
  // A plain file under the folder's name stops the folder from being made even for root, whom
  // permission bits would not hold back.
  test::WriteFile(user_, "a file where the folder belongs");
  const std::string failure = OverlayInstallation(installation_, user_);
  EXPECT_NE(failure.find(user_.string()), std::string::npos) << failure;
}

TEST(SystemWideInstallation, TheMarkerOrAFolderItsUserCannotWriteMakesIt) {
  test::TempDir dir;
  EXPECT_FALSE(IsSystemWideInstallation(dir.Path()));
  test::WriteFile(dir / kSystemWideMarker, "");
  EXPECT_TRUE(IsSystemWideInstallation(dir.Path()));
  fs::remove(dir / kSystemWideMarker);
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes any folder: for root only the marker counts.
  EXPECT_EQ(IsSystemWideInstallation(dir.Path()), ::geteuid() != 0);
  fs::permissions(dir.Path(), fs::perms::owner_all);
}

TEST(UserProgramDirectory, FromXdgDataHomeElseTheHome) {
  const struct {
    // nullopt leaves the variable unset and "" sets it to nothing; the table holds both, and both
    // must fall back to the home.
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"/data", "/home/a", "/data/pexa-vazazaruzir"},
      {std::nullopt, "/home/a", "/home/a/.local/share/pexa-vazazaruzir"},
      {"", "/home/a", "/home/a/.local/share/pexa-vazazaruzir"},
      // A relative value is not an XDG folder: the XDG base-directory rules say to ignore it.
      {"relative", "/home/a", "/home/a/.local/share/pexa-vazazaruzir"},
  };
  for (const auto& c : cases) {
    const test::ScopedEnvironment environment{{"XDG_DATA_HOME", c.dataHome}, {"HOME", c.home}};
    EXPECT_EQ(UserProgramDirectory(), fs::path(c.expected)) << c.dataHome.value_or("(unset)");
  }
}

TEST(UnsafeForRoot, AFolderAUserOtherThanRootCanWriteIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a program run as root checks its program directory";
  }
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* what;
    mode_t programMode;
    uid_t programOwner;
    mode_t tempMode;
    uid_t tempOwner;
    const char* refused;  // the folder named in the refusal, or nothing
  } cases[] = {
      {"root's own", 0755, 0, 0700, 0, nullptr},
      {"writable by everyone", 0777, 0, 0700, 0, ""},
      {"owned by a user", 0755, kNobody, 0700, 0, ""},
      {"group-writable, group root: its other members could write it", 0775, 0, 0700, 0, ""},
      {"Temp writable by everyone", 0755, 0, 01777, 0, "Temp"},
      {"Temp owned by a user", 0755, 0, 0700, kNobody, "Temp"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path program = dir / "program";
    fs::create_directories(program / "Temp");
    ASSERT_EQ(::chmod(program.c_str(), c.programMode), 0);
    ASSERT_EQ(::chown(program.c_str(), c.programOwner, 0), 0);
    // With 01777 the sticky bit keeps others from deleting entries they do not own, but they can
    // still create new ones, so Temp is refused all the same.
    ASSERT_EQ(::chmod((program / "Temp").c_str(), c.tempMode), 0);
    ASSERT_EQ(::chown((program / "Temp").c_str(), c.tempOwner, 0), 0);
    const std::optional<std::string> refusal = UnsafeForRoot(program);
    ASSERT_EQ(refusal.has_value(), c.refused != nullptr) << c.what;
    if (refusal) {
      // An empty name stands for the program folder itself: "" expects program in the message,
      // "Temp" expects program/Temp.
      const fs::path folder = *c.refused == '\0' ? program : program / c.refused;
      EXPECT_NE(refusal->find(folder.string() + ": a user other than root can write it"), std::string::npos)
          << c.what << ": " << *refusal;
    }
  }
}

}  // namespace
}  // namespace pexa::platform
