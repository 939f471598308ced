// Which folders and programs a program run as root may rely on: every folder from `/` down belongs to
// root (or the running user) and nobody else can write it, with a sticky folder such as /tmp allowed
// above one of root's; a link counts only where it lies in such a folder, and then its target is judged.

#include "platform/root_trusted_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// Checks which folders and program files are accepted for root, using real entries that are partly
// handed to a second local user. Each folder case builds a fresh tree, arranges it and passes one
// path to UntrustedFolder, which gives either a refusal or, for an existing folder, an open
// descriptor. A refusal is compared by its beginning, an acceptance by the inode behind the
// descriptor. The program test treats OpenTrustedProgram the same way, with the refusal coming
// back through its failure text.
class RootTrustedPathTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    user_ = test::SecondUser::Make(whyNot);
    // A skip in SetUp keeps the test body from running, so the tests may dereference user_ without
    // checking it.
    if (!user_) {
      GTEST_SKIP() << "the cases need a second local user to own folders: " << whyNot;
    }
  }

  // chmod is not subject to the umask, so the entry gets exactly this mode. A failing ASSERT
  // returns from this helper only; the calling case goes on with the failure recorded.
  static void Mode(const fs::path& entry, mode_t mode) {
    ASSERT_EQ(::chmod(entry.c_str(), mode), 0) << entry;
  }

  std::unique_ptr<test::SecondUser> user_;
};

TEST_F(RootTrustedPathTest, AFolderCountsOnlyWhenNobodyElseCanChangeItOrAFolderAboveIt) {
  // Each case starts from base/a/b/program, all root's and 0755; `given` is below base.
  const struct {
    const char* what;
    std::function<void(const fs::path& base, const test::SecondUser& user)> arrange;
    const char* given;
    const char* refused;  // the reason, with BASE for the case's folder; nothing when trusted
  } cases[] = {
      {"root's all the way", [](const fs::path&, const test::SecondUser&) {}, "a/b/program", nullptr},
      {"a folder above it is the user's",
       [](const fs::path& base, const test::SecondUser& user) { user.Own(base / "a"); }, "a/b/program",
       "a user other than root can write BASE/a above it: it belongs to user "},
      {"the folder itself is the user's",
       [](const fs::path& base, const test::SecondUser& user) { user.Own(base / "a/b/program"); },
       "a/b/program", "a user other than root can write it: it belongs to user "},
      {"the user's folder, named with a trailing slash",
       [](const fs::path& base, const test::SecondUser& user) { user.Own(base / "a/b/program"); },
       "a/b/program/", "a user other than root can write it: it belongs to user "},
      {"a folder above it is group-writable",
       [](const fs::path& base, const test::SecondUser&) { Mode(base / "a", 0775); }, "a/b/program",
       "a user other than root can write BASE/a above it."},
      {"a folder above it is everyone's, not sticky",
       [](const fs::path& base, const test::SecondUser&) { Mode(base / "a", 0777); }, "a/b/program",
       "a user other than root can write BASE/a above it."},
      {"a sticky folder above root's",
       [](const fs::path& base, const test::SecondUser&) { Mode(base / "a", 01777); }, "a/b/program",
       nullptr},
      {"a sticky folder above the user's",
       [](const fs::path& base, const test::SecondUser& user) {
         // The sticky folder a is acceptable by itself, because others cannot rename or delete
         // root's entries in it. The entry b belongs to the user, though, so the refusal names
         // BASE/a/b and not BASE/a.
         Mode(base / "a", 01777);
         user.Own(base / "a/b");
       },
       "a/b/program", "a user other than root can write BASE/a/b above it: it belongs to user "},
      {"the folder itself sticky and open",
       [](const fs::path& base, const test::SecondUser&) { Mode(base / "a/b/program", 01777); },
       "a/b/program", "a user other than root can write it."},
      {"not made yet, in root's folder", [](const fs::path&, const test::SecondUser&) {}, "a/b/program/new",
       nullptr},
      {"not made yet, in a sticky folder",
       [](const fs::path& base, const test::SecondUser&) { Mode(base / "a/b", 01777); }, "a/b/new",
       "it does not exist yet, and a user other than root could make it."},
      {"through root's link to root's folder",
       [](const fs::path& base, const test::SecondUser&) {
         // The link text is relative and is resolved from the folder that holds the link, so it
         // leads to base/a/b/program.
         fs::create_directory_symlink("a/b/program", base / "link");
       },
       "link", nullptr},
      {"through a link in the user's folder",
       [](const fs::path& base, const test::SecondUser& user) {
         // The target is root's all the way down. What spoils the path is the folder holding the
         // link, whose owner could point the link elsewhere.
         fs::create_directory(base / "theirs");
         fs::create_directory_symlink(base / "a/b/program", base / "theirs/link");
         user.Own(base / "theirs");
       },
       "theirs/link", "a user other than root can write BASE/theirs above it: it belongs to user "},
      {"through root's link to the user's folder",
       [](const fs::path& base, const test::SecondUser& user) {
         // Here the link is root's and lies in root's folder, so it is followed; the refusal says
         // "it" because the folder finally reached is the user's.
         fs::create_directory(base / "theirs");
         user.Own(base / "theirs");
         fs::create_directory_symlink(base / "theirs", base / "link");
       },
       "link", "a user other than root can write it: it belongs to user "},
      {"a .. after a link, taken where the link led",
       [](const fs::path& base, const test::SecondUser& user) {
         // The link leads to base/theirs/deep, the first .. to base/theirs and the second to base,
         // from where a/b/program is root's. The walk still passes through theirs, which the user
         // owns. Shortening the text first would cancel link against a .. and never see that
         // folder.
         fs::create_directories(base / "theirs/deep");
         user.Own(base / "theirs");
         fs::create_directory_symlink(base / "theirs/deep", base / "link");
       },
       "link/../../a/b/program",
       "a user other than root can write BASE/theirs above it: it belongs to user "},
      {"through the user's own link in a sticky folder",
       [](const fs::path& base, const test::SecondUser& user) {
         // Folder and target are acceptable in this case, so only the owner of the link is left to
         // cause the refusal.
         Mode(base / "a", 01777);
         fs::create_directory_symlink(base / "a/b/program", base / "a/link");
         user.Own(base / "a/link");  // its owner may replace it at any time
       },
       "a/link", "BASE/a/link is a link a user other than root owns, in a folder others may write."},
      {"through root's link in a sticky folder",
       [](const fs::path& base, const test::SecondUser&) {
         // The same layout with the link left to root is accepted, since the sticky bit keeps
         // others from replacing it.
         Mode(base / "a", 01777);
         fs::create_directory_symlink(base / "a/b/program", base / "a/link");
       },
       "a/link", nullptr},
      {"a file, not a folder",
       [](const fs::path& base, const test::SecondUser&) { test::WriteFile(base / "a/file", ""); }, "a/file",
       "it is not a folder."},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    const fs::path& base = dir.Path();
    fs::create_directories(base / "a/b/program");
    for (const char* folder : {"a", "a/b", "a/b/program"}) {
      // New folders get their mode through the umask: with 002 they would be 0775, which counts as
      // writable by others. Setting 0755 makes the starting point the same everywhere, and it has
      // to happen before arrange changes modes of its own.
      Mode(base / folder, 0755);
    }
    c.arrange(base, *user_);
    UniqueFd held;
    const std::optional<std::string> refusal = UntrustedFolder(base / c.given, &held);
    if (c.refused == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << c.what << ": " << refusal.value_or("");
      struct stat given {};
      struct stat opened {};
      // An accepted path may come without a descriptor only when there is nothing to open yet, as
      // with a/b/program/new.
      if (held.Valid()) {
        ASSERT_EQ(::stat((base / c.given).c_str(), &given), 0) << c.what;
        ASSERT_EQ(::fstat(held.Get(), &opened), 0) << c.what;
        EXPECT_EQ(given.st_ino, opened.st_ino) << c.what << ": what was checked is what is held";
      } else {
        EXPECT_FALSE(fs::exists(base / c.given)) << c.what << ": an existing folder is held open";
      }
      continue;
    }
    std::string expected = c.refused;
    // The temporary folder's name is known only at run time. With a base of /tmp/x, "BASE/a/link
    // is a link" becomes "/tmp/x/a/link is a link". No expected text holds BASE more than once, so
    // one replacement is enough.
    if (const auto at = expected.find("BASE"); at != std::string::npos) {
      expected.replace(at, 4, base.string());
    }
    ASSERT_TRUE(refusal.has_value()) << c.what;
    // rfind with position 0 matches only at the very start. The end stays open because the user
    // named after "it belongs to user " differs between machines.
    EXPECT_EQ(refusal->rfind(expected, 0), 0u) << c.what << ": " << *refusal;
  }
}

TEST_F(RootTrustedPathTest, AProgramRunsOnlyFromAFileNobodyElseCanChange) {
  const test::TempDir dir;
  const fs::path folder = dir / "bin";
  const struct {
    const char* what;
    const char* name;
    // The modes each isolate one reason: 0757 gives write access to others but not to the group,
    // and 0644 has no execute bit for anyone, which stops root as well.
    mode_t mode;
    bool usersOwn;
    const char* refused;  // the reason after "is not started: "; nothing when it may run
  } cases[] = {
      {"root's, executable", "good", 0755, false, nullptr},
      {"the user's", "theirs", 0755, true, "a user other than root can write it: it belongs to user "},
      {"others may write it", "open", 0757, false, "a user other than root can write it."},
      {"not executable", "plain", 0644, false, "it is not an executable file."},
  };
  for (const auto& c : cases) {
    test::WriteFile(folder / c.name, "#!/bin/sh\n");
    Mode(folder / c.name, c.mode);
    if (c.usersOwn) {
      user_->Own(folder / c.name);
    }
    std::string failure;
    const UniqueFd fd = OpenTrustedProgram(folder / c.name, failure);
    // Descriptor and refusal go together: a valid descriptor is expected exactly where the table
    // names no reason.
    EXPECT_EQ(fd.Valid(), c.refused == nullptr) << c.what << ": " << failure;
    if (c.refused != nullptr) {
      const std::string expected =
          "the program " + (folder / c.name).string() + " is not started: " + c.refused;
      EXPECT_EQ(failure.rfind(expected, 0), 0u) << c.what << ": " << failure;
    }
  }
  // A link in root's folder leads to the program it names, which is what is opened.
  fs::create_symlink(folder / "good", dir / "link");
  std::string failure;
  // The file good from the first case is still in place, root's and 0755, so the link is the only
  // new element.
  const UniqueFd fd = OpenTrustedProgram(dir / "link", failure);
  ASSERT_TRUE(fd.Valid()) << failure;
  struct stat opened {};
  struct stat target {};
  ASSERT_EQ(::fstat(fd.Get(), &opened), 0);
  ASSERT_EQ(::stat((folder / "good").c_str(), &target), 0);
  // Comparing inodes shows that the descriptor refers to the program itself and not to the link.
  EXPECT_EQ(opened.st_ino, target.st_ino);
}

}  // namespace
}  // namespace pexa::platform
