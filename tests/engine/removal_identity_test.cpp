// Removal deletes only the file the scan found, with the real force-delete helper running as root: not
// a file that has come to stand at the path since, not a sibling whose name differs only in case, and
// nothing behind a folder an attacker turned into a link. "Still there" tells the truth for each.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/entry_beneath.h"
#include "scanner/engine/removal.h"
#include "tests/engine/driver_fixture.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

class RemovalIdentityTest : public DriverFixture {
 protected:
  // A threat row as the scan makes it: the identity of the file at the path when it was found.
  ListedThreat Found(const std::string& relative) {
    const std::string path = Put(relative, "MZ " + relative);
    return {true, "Trojan.Found", path, platform::IdentityOf(drive_ / relative)};
  }

  // Removes the one row; whether it was reported still there.
  bool Remove(const ListedThreat& row, RemovalKind kind = RemovalKind::Remove) {
    auto driver = MakeDriver();
    bool stillThere = false;
    const std::vector<ListedThreat> rows{row};
    RemoveThreats(rows, kind, driver, "today",
                  [&](std::size_t, const DeleteResult& result) { stillThere = result.stillThere; });
    return stillThere;
  }
};

TEST_F(RemovalIdentityTest, OnlyTheFoundFileGoes) {
  struct Case {
    std::string title;
    std::string found;                // below C:, recorded as found
    std::function<void()> afterScan;  // what changes between the scan and "Remove"
    bool stillThere;
    std::vector<std::string> gone;
    std::vector<std::pair<std::string, std::string>> kept;  // file and its content
  };
  const std::vector<Case> cases{
      {"unchanged", "Temp/plain.exe", [] {}, false, {"Temp/plain.exe"}, {}},
      {"renamed away, a case sibling remains",
       "Temp/Evil.exe",
       [this] {
         fs::rename(drive_ / "Temp/Evil.exe", drive_ / "Temp/moved.exe");
         Put("Temp/EVIL.EXE", "sibling");
       },
       true,
       {"Temp/Evil.exe"},
       {{"Temp/EVIL.EXE", "sibling"}, {"Temp/moved.exe", "MZ Temp/Evil.exe"}}},
      {"replaced by another file of the same name",
       "Temp/swap.exe",
       [this] {
         // Made while the old one exists, so it cannot get the old inode number back.
         Put("Temp/new.tmp", "replacement");
         fs::rename(drive_ / "Temp/new.tmp", drive_ / "Temp/swap.exe");
       },
       true,
       {},
       {{"Temp/swap.exe", "replacement"}}},
      {"a case sibling stands beside it",
       "Windows/Twin.exe",
       [this] { Put("Windows/TWIN.EXE", "twin"); },
       false,
       {"Windows/Twin.exe"},
       {{"Windows/TWIN.EXE", "twin"}}},
  };
  for (const Case& c : cases) {
    const ListedThreat row = Found(c.found);
    c.afterScan();
    EXPECT_EQ(Remove(row), c.stillThere) << c.title;
    for (const std::string& gone : c.gone) {
      EXPECT_FALSE(Exists(gone)) << c.title << ": " << gone;
    }
    for (const auto& [kept, content] : c.kept) {
      EXPECT_TRUE(Exists(kept)) << c.title << ": " << kept;
      EXPECT_EQ(Exists(kept) ? test::ReadFile(drive_ / kept) : "", content) << c.title << ": " << kept;
    }
  }
}

TEST_F(RemovalIdentityTest, StillThereTellsTwoNamesThatDifferInCaseApart) {
  const ListedThreat lower = Found("Temp/pair.exe");
  const ListedThreat upper = Found("Temp/PAIR.EXE");
  auto driver = MakeDriver();
  driver.DriverOpen(std::vector<std::string>{lower.path});
  EXPECT_FALSE(driver.DeleteViaDriver(lower.path, lower.identity).stillThere) << "the exact name went";
  EXPECT_FALSE(Exists("Temp/pair.exe"));
  EXPECT_TRUE(Exists("Temp/PAIR.EXE"));
  EXPECT_FALSE(FileStillThere(drives_, lower.path, lower.identity));
  EXPECT_TRUE(FileStillThere(drives_, upper.path, upper.identity));
  // Without an identity the path names whatever file its name rules find: the one sibling.
  EXPECT_TRUE(FileStillThere(drives_, lower.path));
}

TEST_F(RemovalIdentityTest, AFolderSwappedForALinkLeavesTheFileBehindItAlone) {
  // A folder on the drive that "nobody" owns, and a root-only file outside the drive, in a folder of the
  // same layout.
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(drive_, fs::perms::others_exec, fs::perm_options::add);
  test::MakeFolders(drive_, {"Users/Mallory/Downloads"});
  ASSERT_EQ(::chown((drive_ / "Users/Mallory").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown((drive_ / "Users/Mallory/Downloads").c_str(), kNobody, kNobody), 0);
  test::MakeFolders(dir_.Path(), {"secret"});
  test::WriteFile(dir_ / "secret/tool.exe", "root's own file");
  fs::permissions(dir_ / "secret/tool.exe", fs::perms::owner_read | fs::perms::owner_write);

  const auto victimMode = fs::status(dir_ / "secret/tool.exe").permissions();
  const struct {
    const char* title;
    bool identityKnown;
    RemovalKind kind;
  } cases[] = {{"identity sent", true, RemovalKind::Remove},
               {"no identity", false, RemovalKind::Remove},
               {"force remove", true, RemovalKind::ForceRemove}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ListedThreat row = Found("Users/Mallory/Downloads/tool.exe");
    if (!c.identityKnown) {
      row.identity.reset();
    }
    // The attacker, without any right over the victim, turns the folder into a link to its folder.
    const int swapped = AsNobody([&] {
      std::error_code error;
      fs::rename(drive_ / "Users/Mallory/Downloads", drive_ / "Users/Mallory/old", error);
      fs::create_directory_symlink(dir_ / "secret", drive_ / "Users/Mallory/Downloads", error);
      return error ? 1 : 0;
    });
    ASSERT_EQ(swapped, 0) << "the attacker's swap must work for the test to mean anything";
    ASSERT_EQ(test::ReadFile(drive_ / "Users/Mallory/Downloads/tool.exe"), "root's own file");

    EXPECT_TRUE(Remove(row, c.kind)) << "not removed, and a file stands at the path";
    EXPECT_EQ(test::ReadFile(dir_ / "secret/tool.exe"), "root's own file");
    EXPECT_EQ(fs::status(dir_ / "secret/tool.exe").permissions(), victimMode);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "secret"), fs::directory_iterator()), 1);
    EXPECT_TRUE(Exists("Users/Mallory/old/tool.exe"));

    fs::remove(drive_ / "Users/Mallory/Downloads");
    fs::remove_all(drive_ / "Users/Mallory/old");
    fs::create_directory(drive_ / "Users/Mallory/Downloads");
    ASSERT_EQ(::chown((drive_ / "Users/Mallory/Downloads").c_str(), kNobody, kNobody), 0);
  }
}

}  // namespace
}  // namespace pexa::scanner
