/*
 * Checks how text is split into fields and how short folder tokens become Windows paths. The
 * folder tests build a drive out of real directories, map it to a letter through a dosdevices
 * folder, and pass that map with a user name to SpecialFolders. BuildFolderTable turns the result
 * into a table, which ExpandToken then searches. An empty string stands for both an unknown token
 * and a folder the drive lacks.
 */
#include "common/path_tokens.h"

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

using Fields = std::vector<std::string>;

// Each separator ends one field, so n separators give n + 1 fields, empty ones included: "a,"
// gives "a" and "". Empty text is the exception and gives no field at all.
TEST(SplitText, FieldsAtEverySeparator) {
  const struct {
    const char* text;
    Fields fields;
  } cases[] = {
      {"", {}},
      {"AA,Foo\\bar.exe", {"AA", "Foo\\bar.exe"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"no separator", {"no separator"}},
      {"W,x,y,z", {"W", "x", "y", "z"}},
  };
  for (const auto& c : cases) {
    // The target starts with an entry of its own because SplitText appends: what the caller
    // already holds must stay in front of the new fields.
    Fields target{"kept"};
    SplitText(c.text, ',', target);
    Fields expected{"kept"};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(target, expected) << c.text;
  }
}

// A Windows drive in the layout of Vista and later, spelt in mixed case as installations are.
void MakeVistaDrive(const std::filesystem::path& c) {
  // Folders missing here matter as much as those present: the test expects some tokens to expand
  // to nothing, so adding a folder can break it.
  test::MakeFolders(c,
                    {"Windows/System32", "Windows/Fonts", "Windows/Temp", "Program Files/Common Files",
                     "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup", "Users/Public/Desktop",
                     "Users/Public/Music", "Users/Default", "Users/Demo/Desktop", "Users/Demo/Documents",
                     "Users/Demo/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup",
                     "Users/Demo/AppData/Roaming/Microsoft/Windows/Recent", "Users/Demo/AppData/Local/Temp",
                     "Users/Demo/AppData/Local/Microsoft/Windows/INetCache"});
}

// A Windows XP drive: upper-case WINDOWS, Documents and Settings, no shared Music folder.
void MakeXpDrive(const std::filesystem::path& c) {
  // Demo is the only user profile, and All Users beside it must not count as a second one, or the
  // fallback to a sole profile would find two candidates.
  test::MakeFolders(
      c, {"WINDOWS/system32", "Program Files", "Documents and Settings/All Users/Start Menu/Programs",
          "Documents and Settings/All Users/Application Data",
          "Documents and Settings/Demo/Start Menu/Programs/Startup",
          "Documents and Settings/Demo/My Documents", "Documents and Settings/Demo/Local Settings/Temp",
          "Documents and Settings/Demo/Local Settings/Temporary Internet Files"});
}

// One token and the path it must give, where an empty path means that the token yields no folder.
struct Expansion {
  const char* token;
  const char* folder;
};

// A failed ASSERT_EQ leaves only this helper, not the test that called it. The size is checked
// first so that a table of the wrong length is reported once and not as a row of wrong folders.
void ExpectExpansions(const FolderTable& table, std::initializer_list<Expansion> expansions) {
  ASSERT_EQ(table.size(), kFolderTableSize);
  for (const auto& e : expansions) {
    EXPECT_EQ(ExpandToken(table, e.token), e.folder) << "token \"" << e.token << "\"";
  }
}

TEST(ExpandToken, VistaLayoutSpeltAsOnDisk) {
  test::TempDir dir;
  MakeVistaDrive(dir / "drive_c");
  // D: holds no Windows folder, so C: is the Windows drive even though it comes later in the map.
  test::MakeFolders(dir.Path(), {"drive_d"});
  const auto map = platform::DriveMap::FromDosDevices(
      test::MakeDosDevices(dir / "dosdevices", {{'d', dir / "drive_d"}, {'c', dir / "drive_c"}}));
  // The name is given as "demo" while the folder is Users/Demo: the profile is found whatever the
  // case, and the paths below carry the spelling on disk.
  const FolderTable table = BuildFolderTable(platform::SpecialFolders(map, "demo"));
  // P gives the drive without a trailing backslash. T gives the profile's own Temp folder although
  // Windows/Temp exists as well.
  ExpectExpansions(
      table,
      {
          {"W", "C:\\Windows"},
          {"S", "C:\\Windows\\System32"},
          {"P", "C:"},
          {"T", "C:\\Users\\Demo\\AppData\\Local\\Temp"},
          {"A", "C:\\Users\\Demo"},
          {"AD", "C:\\Users\\Demo\\Desktop"},
          {"ADOC", "C:\\Users\\Demo\\Documents"},
          {"AMPS", "C:\\Users\\Demo\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
          {"AR", "C:\\Users\\Demo\\AppData\\Roaming\\Microsoft\\Windows\\Recent"},
          {"AT", "C:\\Users\\Demo\\AppData\\Local\\Microsoft\\Windows\\INetCache"},
          {"UMPS", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
          {"UD", "C:\\Users\\Public\\Desktop"},
          {"UDM", "C:\\Users\\Public\\Music"},
          {"UA", "C:\\ProgramData"},
          {"PF", "C:\\Program Files"},
          {"PC", "C:\\Program Files\\Common Files"},
          {"WF", "C:\\Windows\\Fonts"},
          // Not on this drive: empty, never the folder of the position before.
          {"UDP", ""},
          {"WR", ""},
          {"AFAV", ""},
          // Unknown tokens: case matters and nothing is trimmed.
          {"w", ""},
          {"W ", ""},
          {"", ""},
          {"XX", ""},
      });
}

TEST(ExpandToken, XpLayoutAndTheOnlyProfile) {
  test::TempDir dir;
  MakeXpDrive(dir / "xp");
  const auto map =
      platform::DriveMap::FromDosDevices(test::MakeDosDevices(dir / "dosdevices", {{'c', dir / "xp"}}));
  // Nobody of that name: the only profile folder is taken.
  const FolderTable table = BuildFolderTable(platform::SpecialFolders(map, "nobody"));
  // The same tokens lead to other places in this layout: ADOC ends in My Documents and T lies
  // under Local Settings. UDM and WF are empty because this drive has neither a shared Music
  // folder nor a Fonts folder.
  ExpectExpansions(table,
                   {
                       {"W", "C:\\WINDOWS"},
                       {"S", "C:\\WINDOWS\\system32"},
                       {"P", "C:"},
                       {"A", "C:\\Documents and Settings\\Demo"},
                       {"ADOC", "C:\\Documents and Settings\\Demo\\My Documents"},
                       {"AMPS", "C:\\Documents and Settings\\Demo\\Start Menu\\Programs\\Startup"},
                       {"AT", "C:\\Documents and Settings\\Demo\\Local Settings\\Temporary Internet Files"},
                       {"T", "C:\\Documents and Settings\\Demo\\Local Settings\\Temp"},
                       {"UMP", "C:\\Documents and Settings\\All Users\\Start Menu\\Programs"},
                       {"UA", "C:\\Documents and Settings\\All Users\\Application Data"},
                       {"UDM", ""},
                       {"WF", ""},
                   });
}

TEST(ExpandToken, NoWindowsDriveLeavesEveryFolderEmpty) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"plain/data"});
  const auto map =
      platform::DriveMap::FromDosDevices(test::MakeDosDevices(dir / "dosdevices", {{'c', dir / "plain"}}));
  const FolderTable table = BuildFolderTable(platform::SpecialFolders(map, "demo"));
  // The table keeps its full size even when no folder is found, so its length tells nothing about
  // whether a Windows drive exists.
  ASSERT_EQ(table.size(), kFolderTableSize);
  for (const std::string& folder : table) {
    EXPECT_EQ(folder, "");
  }
  // P is empty too, although C: is mapped: the letter is that of the drive holding Windows, not of
  // the first mapped drive.
  EXPECT_EQ(ExpandToken(table, "P"), "");
}

TEST(ExpandToken, TempFallsBackToTheWindowsTempFolder) {
  test::TempDir dir;
  // Neither profile has a Temp folder yet, which leaves Windows/Temp as the only match for T.
  test::MakeFolders(dir.Path(), {"c/Windows/Temp", "c/Users/Demo", "c/Users/Other"});
  const auto map =
      platform::DriveMap::FromDosDevices(test::MakeDosDevices(dir / "dosdevices", {{'c', dir / "c"}}));
  const FolderTable table = BuildFolderTable(platform::SpecialFolders(map, "demo"));
  EXPECT_EQ(ExpandToken(table, "T"), "C:\\Windows\\Temp");
  EXPECT_EQ(ExpandToken(table, "A"), "C:\\Users\\Demo");
  // A Wine prefix's profile holds its own Temp folder, found before the Windows one.
  test::MakeFolders(dir.Path(), {"c/Users/Demo/temp"});
  // The table is built again because the earlier one was filled before this folder existed; the
  // same drive map still serves. The result keeps the lower-case temp of the disk.
  EXPECT_EQ(ExpandToken(BuildFolderTable(platform::SpecialFolders(map, "demo")), "T"),
            "C:\\Users\\Demo\\temp");
  // Two profiles and no name: no profile at all.
  const FolderTable anonymous = BuildFolderTable(platform::SpecialFolders(map, ""));
  EXPECT_EQ(ExpandToken(anonymous, "A"), "");
  // The Windows folder does not depend on a profile, so it is still found when the user is
  // unknown.
  EXPECT_EQ(ExpandToken(anonymous, "W"), "C:\\Windows");
}

}  // namespace
}  // namespace pexa::common
