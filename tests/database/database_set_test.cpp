/*
 * Checks digest keys, the loading of a whole list set, and the tool that makes the set. Lists are
 * made by running the real pexa-sigtool on source texts, then read back and compared with those
 * texts, so the writing and reading sides are tested against one another. ProgramDir gives a test
 * its private folder, vendor.ini and sources. SetFilesInLoadOrder states the expected loading
 * order once, and the failure tests derive from it which lists must be filled and which empty. A
 * program directory at PEXA_PROGRAM_DIR, with the built tool, vendor.ini and the demo database,
 * has to exist before the tests run.
 */
#include "common/database/database_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/codec.h"
#include "common/file_digest.h"
#include "common/file_error.h"
#include "common/text_file.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// The path is fixed at compile time through PEXA_PROGRAM_DIR, so the tests run the tool from that
// folder and not one found through the search path.
const std::string kSigtool = std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool";

using Sources = std::map<std::string, std::string>;

// A program directory of its own, with the installation's vendor.ini, whose database set is made by
// `pexa-sigtool build` from sources written by the test.
class ProgramDir {
 public:
  // Both temporary folders exist before this body runs, because members are constructed first.
  // vendor.ini must be in place before Sigtool or Source is used: the tool refuses to build
  // without it, and the database password is read from it.
  ProgramDir() { fs::copy_file(fs::path(PEXA_PROGRAM_DIR) / "vendor.ini", dir_ / "vendor.ini"); }

  [[nodiscard]] const fs::path& Path() const { return dir_.Path(); }
  [[nodiscard]] fs::path operator/(const fs::path& relative) const { return dir_ / relative; }

  // Runs pexa-sigtool with this folder's vendor.ini; its output includes its error text.
  [[nodiscard]] test::CommandResult Sigtool(const std::string& arguments) const {
    // Both paths are quoted for the shell, while `arguments` goes in as it is, so callers quote
    // their own paths and names. The redirection joins error text to the output, which lets a test
    // search one string for either.
    return test::RunCommand(test::ShellQuote(kSigtool) + " --program-dir " +
                            test::ShellQuote(Path().string()) + " " + arguments + " 2>&1");
  }

  // Sources stay in their folder from one call to the next: a later Build on the same object
  // overwrites files of the same name and keeps the others. Build({}) therefore means an empty
  // source folder only on a fresh ProgramDir; after an earlier build it repeats that build's
  // sources.
  [[nodiscard]] test::CommandResult Build(const Sources& sources, const std::string& options = "") const {
    for (const auto& [name, text] : sources) {
      test::WriteFile(sources_ / name, text);
    }
    return Sigtool("build " + options + " " + test::ShellQuote(sources_.Path().string()) + " " +
                   test::ShellQuote(Path().string()));
  }

  // Reads the folder again at each call, so a change made to vendor.ini during a test shows in the
  // next result.
  [[nodiscard]] database::DatabaseSource Source() const { return database::ReadDatabaseSource(Path()); }

 private:
  // The target and the sources are separate folders, so checks on what a build left in the program
  // directory do not meet the source files.
  test::TempDir dir_;
  test::TempDir sources_;
};

// Copies a list into plain strings in list order. Empty lines are kept, since a line's position is
// what ties a key to its name.
std::vector<std::string> Lines(const database::LookupList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    lines.emplace_back(list[i]);
  }
  return lines;
}

// Decodes the lines one by one with the same line key and the stream from `keys`. The caller has
// to pass the line key that belongs to the list: entryKey, threatNameKey and threatNetKey are used
// for different lists here.
std::vector<std::string> Decoded(const std::vector<std::string>& lines, std::uint16_t key,
                                 const common::CodecKeys& keys) {
  std::vector<std::string> decoded;
  decoded.reserve(lines.size());
  for (const std::string& line : lines) {
    decoded.push_back(common::DecodeLine(line, key, keys.stream));
  }
  return decoded;
}

// The same for a LookupList, whose lines are first copied out by Lines.
std::vector<std::string> Decoded(const database::LookupList& list, std::uint16_t key,
                                 const common::CodecKeys& keys) {
  return Decoded(Lines(list), key, keys);
}

// The digits rise and then fall, so the characters of a key show where they were taken from. The
// first half alone cannot tell position 12 from 19, as both hold C; the second digest in the test
// below settles such cases.
constexpr const char* kDigestA = "0123456789ABCDEFFEDCBA9876543210";

// Both full digests fit the zero-based positions 0, 2, 4 to 8, 10, 13, 19, 20 and 22. A digest
// that ends early gives the characters it has: "123" reaches positions 0 and 2 and yields "13",
// and an empty digest yields an empty key. Lists store these keys, so moving a position would make
// existing lists miss their files.
TEST(DatabaseDigestKey, TakesTwelveCharactersAtFixedPositions) {
  const struct {
    const char* digest;
    const char* key;
  } cases[] = {
      {kDigestA, "0245678ADCB9"},
      {"D41D8CD98F00B204E9800998ECF8427E", "D18CD9802009"},
      {"123", "13"},  // the unreadable-file digest: matches no 12-character key
      {"", ""},
      {"0123456789ABCDEFFEDCBA98", "0245678ADCB9"},  // nothing is taken after position 23
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database::DigestKey(c.digest), c.key) << c.digest;
  }
}

// Gives the lists different contents, so that a file read into the wrong list shows up as a
// mismatch. The sources also mix input forms: a CRLF ending, a last line without an end, spaces
// around an entry, a full digest in place of a key, and notes after a key. "  S,local64.exe  "
// must load as "S,local64.exe", and the note after BBBBBBBBBBB1 must not reach the list.
TEST(DatabaseSetLoad, EveryStepLandsInItsList) {
  ProgramDir dir;
  const std::string search =
      "# comments and blank lines are not list lines\n\n"
      "Search with Google\nhttps://www.google.com/search?q=\nSearch with "
      "Bing\nhttps://www.bing.com/search?q=\n"
      "Search with DuckDuckGo\nhttps://duckduckgo.com/?q=\nSearch with "
      "Yahoo\nhttps://search.yahoo.com/search?p=\n";
  // Two pairs of source files feed one list each: the plain and the "-local" exclusions. Of the
  // numbered sources only some are given, which also checks that a left-out source yields an empty
  // list, as for lib2 and lib11.
  const auto built = dir.Build({
      {"search.txt", search},
      {"unused/lib1.txt", "first lib list\r\n"},
      {"unused/lib10.txt", "lib10 of data\n"},
      {"unused/lib62.txt", "last lib list"},
      {"threat-exclusions.txt", "W,data64.exe\n"},
      {"threat-exclusions-local.txt", "  S,local64.exe  \n"},
      {"unused/lib68.txt", "68 line\n"},
      {"unused/lib69.txt", "69 line\n"},
      {"unused/DeepExt0.txt", "deep zero\n"},
      {"unused/DeepExt16.txt", "deep sixteen\n"},
      {"threats.txt", std::string("AAAAAAAAAAA1,Threat.One\n") + kDigestA + ", Threat.Two \n"},
      {"never-threats.txt", "BBBBBBBBBBB1,a note\n"},
      {"threats-deep.txt", "CCCCCCCCCCC1,Deep.One\n"},
      {"clean.txt", "DDDDDDDDDDD1\n"},
      {"suspicious.txt", "EEEEEEEEEEE1\n"},
      {"suspicious-deep.txt", "FFFFFFFFFFF1\n"},
      {"known-files.txt", "S,drivers\\zero.sys\nW,zero2.exe\n"},
      {"known-files-10.txt", "AA,ten\\agent.exe\n"},
      {"known-files-19.txt", "PF,nineteen.exe\n"},
      {"suspicious-exclusions.txt", "T,data65.exe\n"},
      {"suspicious-exclusions-local.txt", "UA,local65.exe\n"},
      {"known-folders.txt", "PF,Toolbar,note\n"},
  });
  ASSERT_EQ(built.status, 0) << built.output;

  // Read once and used for both loading and decoding, so the expected texts are compared under the
  // same keys that the lists were loaded with.
  const database::DatabaseSource source = dir.Source();
  const common::CodecKeys& keys = source.keys;
  database::DatabaseSet set;
  // An empty optional means that the load met no error to report. The assertion stops the test
  // here, since comparing lists after a failed load would only add misleading mismatches.
  ASSERT_EQ(database::LoadDatabaseSet(set, source), std::nullopt);

  using Strings = std::vector<std::string>;
  // Lists compared directly are held as readable text after loading; those passed through Decoded
  // are still scrambled. Index and file number differ: unusedDecodedLists[9] is lib10, and
  // knownFileLists[10] is lib19. The second threat key shows the conversion of a digest: kDigestA
  // is stored as 0245678ADCB9. For the two exclusion lists the order matters too, with the line
  // from the data folder before the one from the program directory.
  const struct {
    const char* list;
    Strings actual;
    Strings expected;
  } cases[] = {
      {"lib70",
       set.searchLines,
       {"Search with Google", "https://www.google.com/search?q=", "Search with Bing",
        "https://www.bing.com/search?q=", "Search with DuckDuckGo",
        "https://duckduckgo.com/?q=", "Search with Yahoo", "https://search.yahoo.com/search?p="}},
      {"lib1", set.unusedDecodedLists[0], {"first lib list"}},
      {"lib10 of data", set.unusedDecodedLists[9], {"lib10 of data"}},
      {"lib62", set.unusedDecodedLists[61], {"last lib list"}},
      {"lib2", set.unusedDecodedLists[1], {}},
      {"lib64 (data, then program directory)", set.threatExclusions, {"W,data64.exe", "S,local64.exe"}},
      {"lib68", Lines(set.unusedDigestLists[0]), {"68 line"}},
      {"lib69", Lines(set.unusedDigestLists[1]), {"69 line"}},
      {"DeepExt0", Lines(set.unusedDeepLists[0]), {"deep zero"}},
      {"DeepExt16", Lines(set.unusedDeepLists[16]), {"deep sixteen"}},
      {"lib71", Lines(set.threatKeys), {"AAAAAAAAAAA1", "0245678ADCB9"}},
      {"lib72", Decoded(set.threatNames, keys.threatNameKey, keys), {"Threat.One", "Threat.Two"}},
      {"lib73", Lines(set.neverThreatKeys), {"BBBBBBBBBBB1"}},
      // The scanner never matches the first line of DeepExt17, so the builder puts a filler there.
      {"DeepExt17", Lines(set.deepThreatKeys), {"", "CCCCCCCCCCC1"}},
      {"DeepExt18", Decoded(set.deepThreatNames, keys.threatNameKey, keys), {"", "Deep.One"}},
      {"lib74", Lines(set.cleanKeys), {"DDDDDDDDDDD1"}},
      {"lib75", Lines(set.suspiciousKeys), {"EEEEEEEEEEE1"}},
      {"DeepExt19", Lines(set.deepSuspiciousKeys), {"FFFFFFFFFFF1"}},
      {"known 1 (data\\lib0)",
       Decoded(set.knownFileLists[0], keys.entryKey, keys),
       {"S,drivers\\zero.sys", "W,zero2.exe"}},
      {"known 2 (lib10)", Decoded(set.knownFileLists[1], keys.entryKey, keys), {"AA,ten\\agent.exe"}},
      {"known 3 (lib11)", set.knownFileLists[2], {}},
      {"known 11 (lib19)", Decoded(set.knownFileLists[10], keys.entryKey, keys), {"PF,nineteen.exe"}},
      {"lib65 (data, then program directory)",
       Decoded(set.suspiciousExclusions, keys.entryKey, keys),
       {"T,data65.exe", "UA,local65.exe"}},
      {"lib63", Decoded(set.knownFolders, keys.entryKey, keys), {"PF,Toolbar,note"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.list;
  }
  // Entries used one at a time stay scrambled in memory.
  EXPECT_NE(set.knownFileLists[0][0], "S,drivers\\zero.sys");
  // Two entries from known-files.txt, one from known-files-10.txt and one from known-files-19.txt.
  EXPECT_EQ(set.KnownTotal(), 4);

  // Loading again starts from empty lists instead of appending to them.
  ASSERT_EQ(database::LoadDatabaseSet(set, source), std::nullopt);
  // Each of these lists is filled from two files, so appending is normal within one load. If the
  // second load did not clear them first, the size would be 4.
  EXPECT_EQ(set.threatExclusions.size(), 2u);
  EXPECT_EQ(set.suspiciousExclusions.size(), 2u);
}

// Follows real files through the whole chain: the tool's digest, the source line, the built list,
// and the lookup by a digest worked out again here. The tests with made-up keys would not notice
// if the tool and FileDigest disagreed about a file's digest.
TEST(DatabaseSetLoad, FindsTheThreatsAndSuspiciousFilesItsSourcesName) {
  ProgramDir dir;
  test::WriteFile(dir / "samples" / "threat.exe", "MZ a sample threat");
  test::WriteFile(dir / "samples" / "suspicious.exe", "MZ a sample suspicious file");
  test::WriteFile(dir / "samples" / "other.exe", "MZ neither");

  // The line printed by add-file is used unchanged as threats.txt below, so this also checks that
  // its format is one that build accepts.
  const auto line = dir.Sigtool("add-file " + test::ShellQuote((dir / "samples" / "threat.exe").string()) +
                                " Sample.Threat");
  ASSERT_EQ(line.status, 0) << line.output;
  EXPECT_EQ(line.output, common::FileDigest(dir / "samples" / "threat.exe") + ",Sample.Threat\n");
  const auto built =
      dir.Build({{"threats.txt", line.output},
                 {"suspicious.txt", common::FileDigest(dir / "samples" / "suspicious.exe") + "\n"}});
  ASSERT_EQ(built.status, 0) << built.output;

  const database::DatabaseSource source = dir.Source();
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, source), std::nullopt);
  // Turns a sample's file into the key form held by the lists. Looking up the 32-digit digest
  // itself would compare it with 12-character keys.
  const auto keyOf = [&](const char* sample) {
    return database::DigestKey(common::FileDigest(dir / "samples" / sample));
  };
  // The position found in the key list is the index of the name in threatNames, so the two lists
  // must keep the same order and length. The check for a non-negative result comes before the
  // cast, because -1 would become a huge index.
  const int found = set.threatKeys.Find(keyOf("threat.exe"));
  ASSERT_GE(found, 0);
  EXPECT_EQ(common::DecodeLine(set.threatNames[static_cast<std::size_t>(found)], source.keys.threatNameKey,
                               source.keys.stream),
            "Sample.Threat");
  // The remaining checks look for crossed lists: the threat must not count as suspicious, and the
  // third sample must be in neither list.
  EXPECT_TRUE(set.suspiciousKeys.Contains(keyOf("suspicious.exe")));
  EXPECT_FALSE(set.suspiciousKeys.Contains(keyOf("threat.exe")));
  EXPECT_FALSE(set.threatKeys.Contains(keyOf("other.exe")));
  EXPECT_FALSE(set.suspiciousKeys.Contains(keyOf("other.exe")));
}

// Uses the installed program directory itself and not a ProgramDir, because the point is that the
// shipped demo lists and the demo drive's files agree. Changing the bytes of pexatest.exe or
// pexasusp.exe changes their digests, and this test fails until the demo database is built to
// match.
TEST(DatabaseSetLoad, TheDemoDatabaseNamesTheDemoDrivesTestFile) {
  const fs::path program(PEXA_PROGRAM_DIR);
  const fs::path drive = program / "dosdevices" / "c:";
  const database::DatabaseSource source = database::ReadDatabaseSource(program);
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, source), std::nullopt);

  // Checks the first two bytes separately, so a missing or replaced test file is noticed as such
  // before the lookup fails.
  const std::string testFile = test::ReadFile(drive / "Windows" / "system32" / "pexatest.exe");
  EXPECT_EQ(testFile.substr(0, 2), "MZ");
  const int found = set.threatKeys.Find(
      database::DigestKey(common::FileDigest(drive / "Windows" / "system32" / "pexatest.exe")));
  ASSERT_GE(found, 0);
  EXPECT_EQ(common::DecodeLine(set.threatNames[static_cast<std::size_t>(found)], source.keys.threatNameKey,
                               source.keys.stream),
            "Pexa.TestFile.Demo");
  EXPECT_TRUE(set.suspiciousKeys.Contains(
      database::DigestKey(common::FileDigest(drive / "Windows" / "pexasusp.exe"))));
  // These entries are scrambled in memory, so the list is decoded before the search. The line's
  // presence is one half of the check; the file it refers to must also exist on the demo drive.
  const std::vector<std::string> known = Decoded(set.knownFileLists[0], source.keys.entryKey, source.keys);
  EXPECT_NE(std::find(known.begin(), known.end(), "S,drivers\\pexademo.sys"), known.end());
  EXPECT_TRUE(fs::is_regular_file(drive / "Windows" / "system32" / "drivers" / "pexademo.sys"));
  // Four search engines with two lines each, a caption followed by an address.
  EXPECT_EQ(set.searchLines.size(), 8u);
}

// Keys are given in both cases on both sides: lower case in the source looked up in upper case,
// and the other way round. Without this, a list written by hand in lower case would load without
// error and match nothing.
TEST(DatabaseSetLoad, KeysMatchInEitherCase) {
  ProgramDir dir;
  ASSERT_EQ(dir.Build({{"threats.txt", "abcdef012345,Lower.Case\nFEDCBA987654,Upper.Case\n"},
                       {"suspicious.txt", "0a0b0c0d0e0f\n"}})
                .status,
            0);
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, dir.Source()), std::nullopt);
  // The lists are held by reference, so the lookups run on the loaded set itself. The last row
  // looks for a suspicious key in the threat list and expects -1, the result for a key that is not
  // there.
  const struct {
    const database::LookupList& list;
    const char* key;
    int position;
  } cases[] = {
      {set.threatKeys, "ABCDEF012345", 0},     {set.threatKeys, "abcdef012345", 0},
      {set.threatKeys, "fedcba987654", 1},     {set.threatKeys, "FEDCBA987654", 1},
      {set.suspiciousKeys, "0A0B0C0D0E0F", 0}, {set.threatKeys, "0A0B0C0D0E0F", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.list.Find(c.key), c.position) << c.key;
  }
}

// With equal keys, Find must return the last position, which decides the name reported. In
// threats.txt the key 111111111111 stands at positions 0 and 2, so the answer is 2 and
// "Second.Name". In the deep list the filler takes position 0 and the equal keys follow at 1 and
// 2, so the later name is found at 2.
TEST(DatabaseSetLoad, TheLaterOfEqualKeysNamesTheThreat) {
  ProgramDir dir;
  ASSERT_EQ(
      dir.Build({{"threats.txt", "111111111111,First.Name\n222222222222,Other\n111111111111,Second.Name\n"},
                 {"threats-deep.txt", "333333333333,Deep.First\n333333333333,Deep.Second\n"}})
          .status,
      0);
  const database::DatabaseSource source = dir.Source();
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, source), std::nullopt);
  // Takes a position from the key list and decodes the name at that index. A position of -1 must
  // not get here, since the cast would turn it into a huge index.
  const auto nameAt = [&](const database::LookupList& names, int position) {
    return DecodeLine(names[static_cast<std::size_t>(position)], source.keys.threatNameKey,
                      source.keys.stream);
  };
  EXPECT_EQ(set.threatKeys.Find("111111111111"), 2);
  EXPECT_EQ(nameAt(set.threatNames, set.threatKeys.Find("111111111111")), "Second.Name");
  EXPECT_EQ(nameAt(set.deepThreatNames, set.deepThreatKeys.Find("333333333333")), "Deep.Second");
}

// Every file of the set in the order it is read, each holding one line after the fixture's build, and
// whether the set holds that line after a load.
struct SetFile {
  // The path is relative to the program directory, with "/" between folders, and it appears in
  // this form in the expected error messages.
  std::string file;
  // A packed file that fails leaves its own list empty while loading goes on; a plain one, apart
  // from the search list, ends the loading. The failure tests choose their cases by this flag.
  bool packed;
  std::function<bool(const database::DatabaseSet&)> loaded;
};

// The position in the result is part of the expectation: when the file at position n stops the
// loading, those before n must be loaded and the rest must not. A change to the order in
// LoadDatabaseSet has to be repeated here, and a file added to the set also changes the total in
// the empty-source test.
std::vector<SetFile> SetFilesInLoadOrder() {
  std::vector<SetFile> files;
  files.push_back(
      {"data/lib70.dat", false, [](const database::DatabaseSet& s) { return !s.searchLines.empty(); }});
  // The list index starts at 0 and the file number at 1, so index 0 is lib1 and index 61 is lib62.
  for (std::size_t i = 0; i < database::kLibListCount; ++i) {
    files.push_back({"data/lib" + std::to_string(i + 1) + ".dat", false,
                     [i](const database::DatabaseSet& s) { return !s.unusedDecodedLists[i].empty(); }});
  }
  // Two files share threatExclusions, so a non-empty list would not tell which of them was read.
  // Searching for the exact line does, and it works because this list is held as readable text.
  const auto holds = [](const database::OrderedList& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
  };
  files.push_back({"data/lib64.dat", false, [holds](const database::DatabaseSet& s) {
                     return holds(s.threatExclusions, "W,data64.exe");
                   }});
  files.push_back({"lib64.dat", false, [holds](const database::DatabaseSet& s) {
                     return holds(s.threatExclusions, "S,local64.exe");
                   }});
  files.push_back({"data/lib68.dat", false,
                   [](const database::DatabaseSet& s) { return !s.unusedDigestLists[0].Empty(); }});
  files.push_back({"data/lib69.dat", false,
                   [](const database::DatabaseSet& s) { return !s.unusedDigestLists[1].Empty(); }});
  for (std::size_t i = 0; i < database::kDeepExtCount; ++i) {
    files.push_back({"deep/DeepExt" + std::to_string(i) + ".db", false,
                     [i](const database::DatabaseSet& s) { return !s.unusedDeepLists[i].Empty(); }});
  }
  // These lists have the same type and the same check, so the table holds pointers to members, and
  // one lambda below applies them to whichever set it is given. The order of the rows is the
  // loading order: the deep threat lists come between lib73 and lib74.
  const std::pair<const char*, database::LookupList database::DatabaseSet::*> packed[] = {
      {"data/lib71.dat", &database::DatabaseSet::threatKeys},
      {"data/lib72.dat", &database::DatabaseSet::threatNames},
      {"data/lib73.dat", &database::DatabaseSet::neverThreatKeys},
      {"deep/DeepExt17.db", &database::DatabaseSet::deepThreatKeys},
      {"deep/DeepExt18.db", &database::DatabaseSet::deepThreatNames},
      {"data/lib74.dat", &database::DatabaseSet::cleanKeys},
      {"data/lib75.dat", &database::DatabaseSet::suspiciousKeys},
      {"deep/DeepExt19.db", &database::DatabaseSet::deepSuspiciousKeys},
  };
  for (const auto& [file, list] : packed) {
    // The member pointer is copied into the lambda under a new name, because it must outlive the
    // loop variable.
    files.push_back(
        {file, true, [member = list](const database::DatabaseSet& s) { return !(s.*member).Empty(); }});
  }
  for (std::size_t i = 0; i < database::kKnownFileListCount; ++i) {
    // The first known-file list is in the data folder and the others are in the program directory,
    // numbered from 10: i = 1 gives lib10.dat and i = 10 gives lib19.dat. data/lib10.dat is
    // another file, already listed above among the unused lists.
    files.push_back({i == 0 ? "data/lib0.dat" : "lib" + std::to_string(9 + i) + ".dat", false,
                     [i](const database::DatabaseSet& s) { return !s.knownFileLists[i].empty(); }});
  }
  // lib65 is checked by count: its two lines are scrambled.
  files.push_back({"data/lib65.dat", false,
                   [](const database::DatabaseSet& s) { return !s.suspiciousExclusions.empty(); }});
  files.push_back(
      {"data/lib63.dat", false, [](const database::DatabaseSet& s) { return !s.knownFolders.empty(); }});
  // This file adds the second line to a list that data/lib65.dat began, so a size of 2 means that
  // both were read. It comes after lib63, not next to its partner.
  files.push_back({"lib65.dat", false,
                   [](const database::DatabaseSet& s) { return s.suspiciousExclusions.size() == 2; }});
  return files;
}

// Gives every list of the set some content, so that an empty list after a load can only mean that
// its file was not loaded. The two exclusion pairs use different texts for their data and local
// files, which the checks in SetFilesInLoadOrder rely on.
Sources OneLineInEveryFile() {
  Sources sources = {
      {"search.txt", "Caption\nhttps://example.org/?q=\n"},
      {"threat-exclusions.txt", "W,data64.exe\n"},
      {"threat-exclusions-local.txt", "S,local64.exe\n"},
      {"unused/lib68.txt", "x\n"},
      {"unused/lib69.txt", "x\n"},
      {"threats.txt", "AAAAAAAAAAA1,Name\n"},
      {"never-threats.txt", "BBBBBBBBBBB1\n"},
      {"threats-deep.txt", "CCCCCCCCCCC1,Name\n"},
      {"clean.txt", "DDDDDDDDDDD1\n"},
      {"suspicious.txt", "EEEEEEEEEEE1\n"},
      {"suspicious-deep.txt", "FFFFFFFFFFF1\n"},
      {"known-files.txt", "W,x.exe\n"},
      {"suspicious-exclusions.txt", "T,data65.exe\n"},
      {"suspicious-exclusions-local.txt", "UA,local65.exe\n"},
      {"known-folders.txt", "PF,Toolbar,note\n"},
  };
  // The bounds of these three loops are the file numbers of the sources: lib1 to lib62, DeepExt0
  // to DeepExt16, and known-files-10 to known-files-19. A number left out would give an empty list
  // and fail the full-set test.
  for (int i = 1; i <= 62; ++i) {
    sources["unused/lib" + std::to_string(i) + ".txt"] = "x\n";
  }
  for (int i = 0; i <= 16; ++i) {
    sources["unused/DeepExt" + std::to_string(i) + ".txt"] = "x\n";
  }
  for (int i = 10; i <= 19; ++i) {
    sources["known-files-" + std::to_string(i) + ".txt"] = "W,x.exe\n";
  }
  return sources;
}

// Each test starts from a complete set built afresh, since the framework makes a new fixture
// object for every test. A test may therefore damage files without putting them back.
class DatabaseSetFailure : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dir_.Build(OneLineInEveryFile()).status, 0); }

  // Loads with `file` taken away (or replaced by `replacement`), then puts it back.
  std::optional<std::string> LoadWithout(const std::string& file,
                                         const std::function<void(const fs::path&)>& replacement,
                                         database::DatabaseSet& set) {
    // The original is moved away before the replacement runs, so the replacement can create a file
    // or a folder under the same name and can still read the original as "aside". Afterwards
    // remove_all clears whichever was created, and does nothing when there was none, so that the
    // original can be moved back. The error is returned only after that, which lets a loop try one
    // file after another on the same set.
    const fs::path path = dir_ / file;
    const fs::path aside = dir_ / "aside";
    fs::rename(path, aside);
    if (replacement) {
      replacement(path);
    }
    std::optional<std::string> error = database::LoadDatabaseSet(set, dir_.Source());
    fs::remove_all(path);
    fs::rename(aside, path);
    return error;
  }

  ProgramDir dir_;
  // The list is independent of the folder's contents; it only describes what to expect.
  const std::vector<SetFile> files_ = SetFilesInLoadOrder();
};

// The other failure tests depend on this one: it shows that the checks hold when nothing is wrong,
// so a check that fails there is due to the file taken away.
TEST_F(DatabaseSetFailure, TheFullSetLoadsEveryFile) {
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, dir_.Source()), std::nullopt);
  for (const SetFile& f : files_) {
    EXPECT_TRUE(f.loaded(set)) << f.file;
  }
  // One line in each of the 11 known-file lists.
  EXPECT_EQ(set.KnownTotal(), 11);
}

TEST_F(DatabaseSetFailure, AMissingPlainFileStopsTheLoadingThere) {
  // Starts at 1 because position 0 is the search list, whose absence is not an error and has its
  // own test. Packed files are skipped for the same reason: they do not stop the loading.
  for (std::size_t failing = 1; failing < files_.size(); ++failing) {
    if (files_[failing].packed) {
      continue;
    }
    database::DatabaseSet set;
    const std::optional<std::string> error = LoadWithout(files_[failing].file, nullptr, set);
    ASSERT_TRUE(error.has_value()) << files_[failing].file;
    EXPECT_EQ(*error, "Cannot open file \"" + (dir_ / files_[failing].file).string() +
                          "\". No such file or directory");
    // Files are checked on both sides of the missing one. Those before it keep what they loaded,
    // so after an error the set is partly filled rather than cleared, and a caller has to go by
    // the returned error and not by the lists.
    for (std::size_t i = 0; i < files_.size(); ++i) {
      EXPECT_EQ(files_[i].loaded(set), i < failing)
          << files_[i].file << " with " << files_[failing].file << " missing";
    }
  }
}

// Two files are named lib10.dat. The one in the data folder is still there, as the first check
// confirms, and it must not stand in for the missing one. Only the list from data/lib0.dat is
// loaded before the stop, while lists read earlier, such as the threat keys, stay filled.
TEST_F(DatabaseSetFailure, Lib10MissingFromTheProgramDirectoryEndsTheKnownLists) {
  ASSERT_TRUE(fs::is_regular_file(dir_ / "data" / "lib10.dat"));
  database::DatabaseSet set;
  const std::optional<std::string> error = LoadWithout("lib10.dat", nullptr, set);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find((dir_ / "lib10.dat").string()), std::string::npos);
  EXPECT_EQ(set.knownFileLists[0].size(), 1u);
  for (std::size_t i = 1; i < database::kKnownFileListCount; ++i) {
    EXPECT_TRUE(set.knownFileLists[i].empty()) << "known-file list " << i + 1;
  }
  EXPECT_TRUE(set.suspiciousExclusions.empty());
  EXPECT_TRUE(set.knownFolders.empty());
  EXPECT_EQ(set.threatKeys.Size(), 1u);
}

// A folder in the file's place exists but cannot be read as a file, so the message must give that
// reason and not "No such file or directory". The two files lie at different points of the order,
// and both come no later than the first known-file list, so that list and the known folders must
// be empty in either case.
TEST_F(DatabaseSetFailure, AnUnreadablePlainFileStopsTheLoadingWithTheSystemsReason) {
  for (const char* file : {"data/lib0.dat", "deep/DeepExt3.db"}) {
    database::DatabaseSet set;
    const std::optional<std::string> error = LoadWithout(
        file, [](const fs::path& path) { fs::create_directory(path); }, set);
    ASSERT_TRUE(error.has_value()) << file;
    EXPECT_EQ(*error, "Cannot open file \"" + (dir_ / file).string() + "\". Is a directory");
    EXPECT_TRUE(set.knownFileLists[0].empty());
    EXPECT_TRUE(set.knownFolders.empty());
  }
}

// The search list is the first file in the order, so an early return here would leave the whole
// set empty. The loop makes sure that everything after it is still read.
TEST_F(DatabaseSetFailure, AMissingSearchListLeavesOnlyItsListEmpty) {
  database::DatabaseSet set;
  EXPECT_EQ(LoadWithout("data/lib70.dat", nullptr, set), std::nullopt);
  for (const SetFile& f : files_) {
    EXPECT_EQ(f.loaded(set), f.file != "data/lib70.dat") << f.file;
  }
}

// A packed list that cannot be unpacked is an error like a missing list file, not an empty list: an
// empty threat list would report a broken database as a clean machine. The other lists still load.
TEST_F(DatabaseSetFailure, ABrokenPackedListIsReportedAndLeavesOnlyItsListEmpty) {
  // An empty `damage` means that the file is simply missing. The first two reasons come from the
  // system; the other two begin with a fixed text, and what follows it is not compared.
  const struct {
    const char* how;
    std::function<void(const fs::path&)> damage;
    const char* reason;
  } damages[] = {
      {"missing", nullptr, "No such file or directory"},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, "Is a directory"},
      {"not a zip archive", [](const fs::path& path) { test::WriteFile(path, "AAAAAAAAAAA1\r\n"); },
       "The packed list cannot be unpacked: "},
      {"truncated",
       [&](const fs::path& path) {
         // LoadWithout has already moved the original to "aside" when this runs, so the archive is
         // read from there. Half of it keeps the zip start but loses the directory at its end.
         const std::string whole = test::ReadFile(dir_ / "aside");
         test::WriteFile(path, whole.substr(0, whole.size() / 2));
       },
       "The packed list cannot be unpacked: "},
  };
  for (std::size_t damaged = 0; damaged < files_.size(); ++damaged) {
    if (!files_[damaged].packed) {
      continue;
    }
    for (const auto& d : damages) {
      database::DatabaseSet set;
      const std::optional<std::string> error = LoadWithout(files_[damaged].file, d.damage, set);
      ASSERT_TRUE(error.has_value()) << files_[damaged].file << " " << d.how;
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means that the message begins with this text.
      EXPECT_EQ(
          error->rfind("Cannot open file \"" + (dir_ / files_[damaged].file).string() + "\". " + d.reason, 0),
          0u)
          << *error;
      // The comparison is "not equal" here, where the plain files use "before": lists read after
      // the broken one must be filled as well.
      for (std::size_t i = 0; i < files_.size(); ++i) {
        EXPECT_EQ(files_[i].loaded(set), i != damaged)
            << files_[i].file << " with " << files_[damaged].file << " " << d.how;
      }
    }
  }
}

TEST_F(DatabaseSetFailure, TheFirstErrorInLoadOrderIsReported) {
  // A broken packed list (read before the known lists) and a missing known list: the packed list's error
  // comes first, and the known lists before the missing one still load.
  test::WriteFile(dir_ / "deep" / "DeepExt18.db", "no archive");
  database::DatabaseSet set;
  const std::optional<std::string> error = LoadWithout("lib12.dat", nullptr, set);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Cannot open file \"" + (dir_ / "deep" / "DeepExt18.db").string() + "\".", 0), 0u)
      << *error;
  // DeepExt19 comes after the broken DeepExt18 and is filled, so the loading went on past the
  // first error. lib12 is list index 3, as 9 + 3 = 12: index 2 was still read, and index 3 is
  // where the loading stopped.
  EXPECT_TRUE(set.deepThreatNames.Empty());
  EXPECT_FALSE(set.deepSuspiciousKeys.Empty());
  EXPECT_FALSE(set.knownFileLists[2].empty());
  EXPECT_TRUE(set.knownFileLists[3].empty());
}

// Packed lists made by `pexa-sigtool pack`, read back with the installation's password.
class UnpackPackedList : public testing::Test {
 protected:
  // The encryption is part of the output name, so archives of different kinds do not overwrite
  // each other, while a second call with the same kind does. The result is returned as bytes,
  // which the tests can damage before writing them back. The status is checked with EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::string Pack(const std::string& text, const std::string& encryption) {
    const fs::path in = dir_ / "in.txt";
    const fs::path out = dir_ / ("packed-" + encryption + ".dat");
    test::WriteFile(in, text);
    const auto packed = dir_.Sigtool("pack --encryption " + encryption + " " + test::ShellQuote(in.string()) +
                                     " " + test::ShellQuote(out.string()));
    EXPECT_EQ(packed.status, 0) << packed.output;
    return test::ReadFile(out);
  }

  // Writes to the same list.dat that UnpackError uses and Damaged names, so the file holds the
  // bytes of the latest call. A FileOpenError is not caught here and fails the test that called
  // it.
  std::string Unpack(const std::string& zip) {
    test::WriteFile(dir_ / "list.dat", zip);
    return database::UnpackList(dir_ / "list.dat", dir_.Source().password);
  }

  // The error text of unpacking `zip`, or "" when it unpacked.
  std::string UnpackError(const std::string& zip, std::size_t limit = database::kPackedListLimit) {
    test::WriteFile(dir_ / "list.dat", zip);
    return ErrorOf(dir_ / "list.dat", dir_.Source().password, limit);
  }

  // Takes a path instead of bytes, for cases where the file is missing or is a folder. Only
  // FileOpenError is turned into text; another kind of exception would leave the function and fail
  // the test, which keeps the error type part of the contract.
  static std::string ErrorOf(const fs::path& file, const std::string& password,
                             std::size_t limit = database::kPackedListLimit) {
    try {
      database::UnpackList(file, password, limit);
      return "";
    } catch (const common::FileOpenError& error) {
      return error.what();
    }
  }

  [[nodiscard]] std::string Damaged(const char* reason) const {
    return "Cannot open file \"" + (dir_ / "list.dat").string() + "\". " + reason;
  }

  ProgramDir dir_;
};

// The unsigned multiplication wraps around and gives varied but repeatable numbers, so a failing
// run can be repeated with the same text. The appended 26 characters make even the shortest input,
// for i = 0, 27 long, enough for a full 12-character key. With the line end a line is 14 bytes, so
// 3000 keys are 42000 bytes.
std::string SomeKeys(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += database::DigestKey(std::to_string(i * 2654435761u) + "0123456789ABCDEF0123456789") + "\r\n";
  }
  return text;
}

TEST_F(UnpackPackedList, ReadsTraditionalAndAesArchives) {
  // Long enough to be unpacked over a good stretch of compressed data, which the two short texts
  // below are not.
  const std::string keys = SomeKeys(3000);
  for (const std::string encryption : {"aes256", "zipcrypt"}) {
    const std::string zip = Pack(keys, encryption);
    EXPECT_EQ(zip.substr(0, 2), "PK");
    EXPECT_EQ(Unpack(zip), keys) << encryption;
    // An empty list is valid and must unpack to an empty text without an error. It differs from an
    // empty file, which the next test expects to be refused.
    EXPECT_EQ(Unpack(Pack("", encryption)), "") << encryption;
    EXPECT_EQ(Unpack(Pack("last line without end", encryption)), "last line without end") << encryption;
  }
}

TEST_F(UnpackPackedList, EveryDamageIsAnError) {
  const std::string keys = SomeKeys(3000);
  for (const std::string encryption : {"aes256", "zipcrypt"}) {
    const std::string zip = Pack(keys, encryption);
    // The undamaged archive must be readable first; otherwise the errors below would prove nothing
    // about the damage.
    ASSERT_EQ(Unpack(zip), keys);
    std::string flipped = zip;
    flipped[zip.size() / 2] = static_cast<char>(flipped[zip.size() / 2] ^ 0x01);
    // Near the end of the member's data the damage shows only in the checksum over the whole member.
    std::string nearTheEnd = zip;
    // This signature starts the data descriptor that follows the member's data. The search runs
    // from the back, so an equal run of bytes within the encrypted data is not taken for it.
    const std::size_t end = zip.rfind("PK\x07\x08");
    ASSERT_NE(end, std::string::npos);
    // 24 bytes before the descriptor is still inside the encrypted list: with AES, the last 10
    // bytes ahead of it are the authentication code.
    nearTheEnd[end - 24] = static_cast<char>(nearTheEnd[end - 24] ^ 0x40);
    // Cutting off 30 bytes removes the end record, which has 22 bytes when there is no archive
    // comment, and 8 bytes of what stands before it. The last row builds such a record from 4
    // signature bytes and 18 zero bytes: a well-formed archive with no entries, which must not
    // pass for an empty list.
    const std::pair<const char*, std::string> damaged[] = {
        {"one bit flipped in the middle", flipped},
        {"a byte near the end of the data changed", nearTheEnd},
        {"cut in half", zip.substr(0, zip.size() / 2)},
        {"central directory cut off", zip.substr(0, zip.size() - 30)},
        {"empty file", ""},
        {"no zip archive", keys},
        // The end-of-central-directory record alone: an archive without the list in it.
        {"no member", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
    };
    for (const auto& [how, bytes] : damaged) {
      EXPECT_EQ(UnpackError(bytes).rfind(Damaged("The packed list cannot be unpacked: "), 0), 0u)
          << encryption << ": " << how << ": " << UnpackError(bytes);
    }
  }
}

TEST_F(UnpackPackedList, AnotherPasswordIsAnError) {
  // The same tool, with a vendor.ini whose database password differs in one character.
  ProgramDir other;
  // The new value is written before the tool runs, and Source reads vendor.ini again, so both the
  // packing and the first unpacking below use the changed password. The search includes the
  // current value, so another Password entry with a different value is not changed; 9 is the
  // length of "Password=".
  std::string ini = test::ReadFile(other / "vendor.ini");
  const std::string password = other.Source().password;
  ini.replace(ini.find("Password=" + password), 9 + password.size(), "Password=" + password + "x");
  test::WriteFile(other / "vendor.ini", ini);
  const std::string keys = SomeKeys(200);
  test::WriteFile(other / "in.txt", keys);
  for (const std::string encryption : {"aes256", "zipcrypt"}) {
    const fs::path out = other / ("other-" + encryption + ".dat");
    ASSERT_EQ(
        other
            .Sigtool("pack --encryption " + encryption + " " + test::ShellQuote((other / "in.txt").string()) +
                     " " + test::ShellQuote(out.string()))
            .status,
        0);
    // The archive opens with its own password, so the failure that follows is caused by the
    // password and not by a bad archive.
    EXPECT_EQ(database::UnpackList(out, other.Source().password), keys) << encryption;
    const std::string error = UnpackError(test::ReadFile(out));
    EXPECT_EQ(error.rfind(Damaged("The packed list cannot be unpacked: "), 0), 0u)
        << encryption << ": " << error;
    // Traditional zip encryption checks a password with one byte: one wrong password in 256 passes that
    // check and fails later, on the data's checksum. Only AES names the password every time.
    if (encryption == "aes256") {
      EXPECT_NE(error.find("passphrase"), std::string::npos) << error;
    }
  }
}

// Calls ErrorOf directly, because UnpackError would first create list.dat and there would be a
// file to open.
TEST_F(UnpackPackedList, AMissingFileOrAFolderIsAnError) {
  const std::string password = dir_.Source().password;
  EXPECT_EQ(ErrorOf(dir_ / "no such file.dat", password),
            "Cannot open file \"" + (dir_ / "no such file.dat").string() + "\". No such file or directory");
  EXPECT_EQ(ErrorOf(dir_.Path(), password),
            "Cannot open file \"" + dir_.Path().string() + "\". Is a directory");
}

TEST_F(UnpackPackedList, AListThatUnpacksBeyondTheLimitIsRefused) {
  // Two mebibytes of one repeated key pack into a few kilobytes: the size only shows while inflating.
  std::string big;
  // At 14 bytes a line the loop ends after 149797 lines, at 2097158 bytes, just over 2 MiB. That
  // lies between the two limits tried below.
  while (big.size() < (std::size_t{2} << 20)) {
    big += "AAAAAAAAAAA1\r\n";
  }
  for (const std::string encryption : {"aes256", "zipcrypt"}) {
    const std::string zip = Pack(big, encryption);
    // The archive itself is far below either limit, so a check on the size of the file could not
    // explain the refusal. The same archive then unpacks with a limit of 4 MiB and is refused at 1
    // MiB, where the message must give the limit.
    ASSERT_LT(zip.size(), std::size_t{64} << 10) << encryption;
    EXPECT_EQ(UnpackError(zip, std::size_t{4} << 20), "") << encryption;
    EXPECT_EQ(UnpackError(zip, std::size_t{1} << 20), Damaged("The packed list unpacks to more than 1 MiB."))
        << encryption;
  }
}

TEST(SigtoolBuild, RefusesMalformedSourcesNamingTheLine) {
  const struct {
    const char* file;
    const char* text;
    const char* message;
  } cases[] = {
      {"threats.txt", "# fine\nAAAAAAAAAAA1,Ok\nXYZ,Name\n",
       "threats.txt:3: expected a 32-digit digest or a 12-digit key"},
      {"threats.txt", "AAAAAAAAAAA1\n", "threats.txt:1: expected \"digest-or-key,name\""},
      {"threats.txt", "AAAAAAAAAAA1,Name,With,Commas\n", "threats.txt:1: a threat name must be non-empty"},
      {"threats-deep.txt", "AAAAAAAAAAA1,\n", "threats-deep.txt:1: a threat name must be non-empty"},
      {"threats.txt", "0123456789ABCDEFFEDCBA987654321G,Name\n", "threats.txt:1: expected a 32-digit digest"},
      {"suspicious.txt", "AAAAAAAAAAA\n", "suspicious.txt:1: expected a 32-digit digest or a 12-digit key"},
      {"known-files.txt", "W,ok.exe\nw,lower.exe\n", "known-files.txt:2: unknown folder token \"w\""},
      {"known-files-12.txt", "S\n", "known-files-12.txt:1: expected \"token,relative path\""},
      {"known-folders.txt", "PF,Toolbar\n", "known-folders.txt:1: expected \"token,relative path,note\""},
      {"suspicious-exclusions.txt", "S,\n", "suspicious-exclusions.txt:1: expected \"token,relative path\""},
      {"threatnet-digests.txt", "AAAAAAAAAAA1\n", "threatnet-digests.txt:1: expected a 32-digit digest"},
      {"threatnet-digests-66.txt", "0123456789ABCDEFFEDCBA987654321G\n",
       "threatnet-digests-66.txt:1: expected a 32-digit digest"},
      {"threatnet-paths-37.txt", "XX,a.exe\n", "threatnet-paths-37.txt:1: unknown folder token \"XX\""},
      {"search.txt", "Caption\nhttps://a/?q=\nCaption without address\n",
       "search.txt: expected up to four pairs"},
      // A control character would reach a list line, and from it a window or a script.
      {"threats.txt", "AAAAAAAAAAA1,Bad\x1bName\n",
       "threats.txt:1: a control character is not allowed in a list line: \"AAAAAAAAAAA1,Bad\\x1bName\""},
      {"known-files.txt", "# a comment may hold one\x01\nW,two\tparts.exe\n",
       "known-files.txt:2: a control character is not allowed in a list line: \"W,two\\tparts.exe\""},
      {"search.txt", "Cap\x7ftion\nhttps://a/?q=\n", "search.txt:1: a control character is not allowed"},
      {"unused/lib5.txt", "line\x0bwith a vertical tab\n", "lib5.txt:1: a control character is not allowed"},
  };
  for (const auto& c : cases) {
    // A new folder for each row: sources stay between builds, so a shared one would let the broken
    // file of an earlier row cause the error of a later one.
    ProgramDir dir;
    const auto built = dir.Build({{c.file, c.text}});
    EXPECT_EQ(built.status, 1) << c.file << ": " << c.text;
    EXPECT_NE(built.output.find(c.message), std::string::npos) << built.output;
    // The packed threat list stands for the whole set here. Its absence shows that the sources are
    // checked before output is put in place, even when the bad line is in a source for another
    // list.
    EXPECT_FALSE(fs::exists(dir / "data" / "lib71.dat")) << "nothing is written from broken sources";
  }
}

// The first character of a digest chooses its file: 0 to 9 give LibExt0 to LibExt9, A gives
// LibExt10 and F gives LibExt15. The lower-case digest must go to LibExt15 in upper case and
// without its note. In the path lists the note is kept, as "T,y.exe,a note" shows.
TEST(SigtoolBuild, ThreatNetDigestsGoIntoTheListOfTheirFirstCharacter) {
  ProgramDir dir;
  const auto built = dir.Build({{"threatnet-digests.txt",
                                 "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0,written in lower case\n"
                                 "0123456789ABCDEFFEDCBA9876543210\nA0000000000000000000000000000000\n"},
                                {"threatnet-digests-66.txt", "99999999999999999999999999999999\n"},
                                {"threatnet-paths.txt", "S,drivers\\x.sys\n"},
                                {"threatnet-paths-37.txt", "T,y.exe,a note\n"}});
  ASSERT_EQ(built.status, 0) << built.output;
  const common::CodecKeys keys = dir.Source().keys;
  // LoadDatabaseSet is not used for these files, so they are read as plain text lines and decoded
  // with their own key.
  const auto decoded = [&](const fs::path& file) {
    return Decoded(common::ReadTextLines(dir / file), keys.threatNetKey, keys);
  };
  using Texts = std::vector<std::string>;
  // All 36 files are checked, and not just the three with content, so a digest that also landed in
  // a wrong file would be found. A hexadecimal digit reaches no further than 15, so those from 16
  // on must be empty.
  for (std::size_t i = 0; i < 36; ++i) {
    const Texts expected = i == 0    ? Texts{"0123456789ABCDEFFEDCBA9876543210"}
                           : i == 10 ? Texts{"A0000000000000000000000000000000"}
                           : i == 15 ? Texts{"F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0"}
                                     : Texts{};
    EXPECT_EQ(decoded(fs::path("lib") / ("LibExt" + std::to_string(i) + ".db")), expected) << i;
  }
  EXPECT_EQ(decoded("data/lib66.dat"), Texts{"99999999999999999999999999999999"});
  EXPECT_EQ(decoded("data/lib67.dat"), Texts{"S,drivers\\x.sys"});
  EXPECT_EQ(decoded("lib/LibExt37.db"), Texts{"T,y.exe,a note"});
}

// A loader stops at a missing plain file, so the builder has to write a file even for a list
// without a source. The total is 106 and guards SetFilesInLoadOrder itself: a table that lost
// entries would otherwise pass the loop.
TEST(SigtoolBuild, AnEmptySourceFolderGivesACompleteSetOfEmptyLists) {
  ProgramDir dir;
  ASSERT_EQ(dir.Build({}).status, 0);
  std::size_t files = 0;
  for (const SetFile& f : SetFilesInLoadOrder()) {
    EXPECT_TRUE(fs::is_regular_file(dir / f.file)) << f.file;
    ++files;
  }
  EXPECT_EQ(files, 1 + 62 + 2 + 2 + 17 + 8 + 11 + 3u);
  database::DatabaseSet set;
  EXPECT_EQ(database::LoadDatabaseSet(set, dir.Source()), std::nullopt);
  EXPECT_EQ(set.KnownTotal(), 0);
  // The deep key list is not quite empty: the builder's filler line is there even without a
  // source.
  EXPECT_EQ(Lines(set.deepThreatKeys), std::vector<std::string>{""});
}

// Exit status 2 goes with wrong usage, such as a missing argument or an unknown encryption, and 1
// with a correct command that cannot be carried out. A threat name may hold no comma, because the
// comma separates it from the digest, and no line break, because one name would then become two
// lines of output.
TEST(SigtoolBuild, AddFileBuildAndPackRefuseWhatTheyCannotUse) {
  ProgramDir dir;
  // vendor.ini serves as a sample because it is a file known to exist, so these rows can fail only
  // because of the name or the missing argument.
  const std::string sample = test::ShellQuote((dir / "vendor.ini").string());
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"add-file " + test::ShellQuote((dir / "missing.exe").string()) + " Name", 1, "cannot read"},
      {"add-file " + sample + " 'Name,with comma'", 1, "hold no comma"},
      {"add-file " + sample + " " + test::ShellQuote("Name\nTHREAT\tForged"), 1,
       "a control character is not allowed in a threat name: \"Name\\nTHREAT\\tForged\""},
      {"add-file " + sample + " " + test::ShellQuote("Esc\x1b[2J"), 1, "control character"},
      {"add-file " + sample, 2, "usage"},
      {"pack " + test::ShellQuote((dir / "missing.txt").string()) + " " +
           test::ShellQuote((dir / "x.dat").string()),
       1, "missing.txt"},
      {"pack --encryption rot13 a b", 2, "usage"},
      {"build onlyone", 2, "usage"},
      // Every source file is optional: a mistyped folder must not give a set of empty lists.
      {"build " + test::ShellQuote((dir / "no such sources").string()) + " " +
           test::ShellQuote(dir.Path().string()),
       1, "no such sources: no such source folder"},
  };
  for (const auto& c : cases) {
    const auto result = dir.Sigtool(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
  }
  EXPECT_FALSE(fs::exists(dir / "data")) << "nothing is written by a refused command";
  // Sigtool would pass this folder's program directory, which has a vendor.ini, so the command is
  // put together by hand with an empty folder in its place. The same folder also serves as sources
  // and target; it exists, so the missing vendor.ini is what is left to complain about.
  test::TempDir noConfig;
  const auto result = test::RunCommand(test::ShellQuote(kSigtool) + " --program-dir " +
                                       test::ShellQuote(noConfig.Path().string()) + " build " +
                                       test::ShellQuote(noConfig.Path().string()) + " " +
                                       test::ShellQuote(noConfig.Path().string()) + " 2>&1");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("vendor.ini is missing"), std::string::npos) << result.output;
}

// Returns the names of entries at the top of the folder that begin with a dot, the mark of a
// build's temporary files. It does not look into subfolders, and the iterator itself leaves out
// "." and "..".
std::vector<std::string> StagingLeftovers(const fs::path& programDir) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(programDir)) {
    if (entry.path().filename().string().starts_with(".")) {
      left.push_back(entry.path().filename().string());
    }
  }
  return left;
}

// A set with new keys and old names would report files under wrong names, so a build has to
// replace the set as a whole or not at all. The test makes a build fail late and compares files
// that would have changed.
TEST(SigtoolBuild, AFailedBuildLeavesTheOldSetAsItWas) {
  ProgramDir dir;
  ASSERT_EQ(dir.Build({{"threats.txt", "AAAAAAAAAAA1,Old.Name\n"}, {"search.txt", "Old\nhttps://old/?q=\n"}})
                .status,
            0);
  // One packed and one plain file are kept as bytes. Both belong to lists whose sources change in
  // the second build, so an early replacement would be seen.
  const std::string oldKeys = test::ReadFile(dir / "data" / "lib71.dat");
  const std::string oldSearch = test::ReadFile(dir / "data" / "lib70.dat");
  // A folder where the build must put a file, after most of the set.
  fs::remove(dir / "lib15.dat");
  // Writing a file below this path turns lib15.dat into a folder, which is why the real file is
  // removed first. The folder is not empty, so it cannot simply be replaced by a file.
  test::WriteFile(dir / "lib15.dat" / "in the way", "");

  const auto failed =
      dir.Build({{"threats.txt", "BBBBBBBBBBB1,New.Name\n"}, {"search.txt", "New\nhttps://new/?q=\n"}});
  EXPECT_EQ(failed.status, 1);
  // The message must name the path that was in the way, so that the user can find what to clear.
  EXPECT_NE(failed.output.find((dir / "lib15.dat").string()), std::string::npos) << failed.output;
  EXPECT_EQ(test::ReadFile(dir / "data" / "lib71.dat"), oldKeys);
  EXPECT_EQ(test::ReadFile(dir / "data" / "lib70.dat"), oldSearch);
  EXPECT_EQ(StagingLeftovers(dir.Path()), std::vector<std::string>{});

  fs::remove_all(dir / "lib15.dat");
  // With no new sources given, this builds again from those of the failed attempt, so the expected
  // key is BBBBBBBBBBB1. It also shows that a failed build leaves nothing behind that would hinder
  // the next one.
  ASSERT_EQ(dir.Build({}).status, 0);
  database::DatabaseSet set;
  ASSERT_EQ(database::LoadDatabaseSet(set, dir.Source()), std::nullopt);
  EXPECT_EQ(Lines(set.threatKeys), std::vector<std::string>{"BBBBBBBBBBB1"});
  EXPECT_EQ(StagingLeftovers(dir.Path()), std::vector<std::string>{});
}

// Two folder levels are missing, so creating just the last one would not be enough. The tool is
// called directly, because Build uses the program directory as its target; vendor.ini is still
// read from there and is not expected in the new folder.
TEST(SigtoolBuild, ATargetFolderThatIsNotThereYetIsMade) {
  ProgramDir dir;
  const test::TempDir sources;
  const fs::path target = dir / "new" / "set";
  const auto built = dir.Sigtool("build " + test::ShellQuote(sources.Path().string()) + " " +
                                 test::ShellQuote(target.string()));
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_TRUE(fs::is_regular_file(target / "data" / "lib71.dat"));
  EXPECT_EQ(StagingLeftovers(target), std::vector<std::string>{});
}

}  // namespace
}  // namespace pexa::scanner
