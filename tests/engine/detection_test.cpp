/*
 * Puts small files on a scratch C: drive, builds key lists in memory, runs the detector over them
 * and compares what it leaves in the shared job state. A file's digest is cut down to a short key;
 * the line where a threat list holds that key picks the name on the same line of a partner list,
 * while other lists make a file suspicious, clear it or withhold its report. Each test writes its
 * files before it fills the lists, since a key is computed from the file on disk. Known locations
 * and known folders are checked through the same state.
 */
#include "scanner/engine/detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/engine/engine_fixture.h"

namespace pexa::scanner {
namespace {

using Threats = std::vector<ThreatResult>;
using Paths = std::vector<std::string>;

// Each digest character shows its own place, so the expected key reads as the positions taken,
// counted from 1: 1, 3, 5 to 9, 11, 14, 20, 21 and 23.
TEST(DigestKey, TwelveCharactersAtFixedPositions) {
  const std::string digest = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  EXPECT_EQ(database::DigestKey(digest), "0245678ADJKM");
  // Differences only at the positions the key leaves out give the same key; one it takes does not.
  std::string other = digest;
  for (const std::size_t position : {2, 4, 10, 12, 13, 15, 16, 17, 18, 19, 22, 24, 25, 28, 32}) {
    other[position - 1] = 'x';
  }
  EXPECT_EQ(database::DigestKey(other), database::DigestKey(digest));
  // Position 23 holds 'M', the last character of the key.
  other[23 - 1] = 'x';
  EXPECT_NE(database::DigestKey(other), database::DigestKey(digest));
  // A digest that is too short gives the characters it has: positions 1 and 3 here, and none for
  // an empty one.
  EXPECT_EQ(database::DigestKey("123"), "13");
  EXPECT_EQ(database::DigestKey(""), "");
}

TEST(HasMzHeader, OnlyMThenZ) {
  test::TempDir dir;
  const struct {
    const char* content;
    bool mz;
  } cases[] = {{"MZ", true}, {"MZ\x90\x00rest", true}, {"ZM", false}, {"mz", false}, {"M", false},
               {"", false}};
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the last one leaves it empty for the check at the
    // end.
    test::WriteFile(dir / "f", c.content);
    EXPECT_EQ(HasMzHeader(dir / "f"), c.mz) << c.content;
  }
  EXPECT_FALSE(HasMzHeader(dir / "missing"));
  // A header that cannot be read is told apart from one that is not "MZ".
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Existing is not enough to be readable: opening a FIFO that has no writer would normally block,
  // and /dev/zero never ends, so neither may be taken for a file with a header.
  for (const std::filesystem::path& file :
       {dir / "missing", dir / "fifo", std::filesystem::path("/dev/zero")}) {
    EXPECT_EQ(ReadFileHeader(file), FileHeader::Unreadable) << file;
  }
  // The file is empty by now. It can be read but is too short for the two letters, which makes it
  // Other, not Unreadable.
  EXPECT_EQ(ReadFileHeader(dir / "f"), FileHeader::Other);
}

class ExamineFileTest : public EngineFixture {
 protected:
  // Makes a new detector for each call, so a list changed between two calls counts from the next
  // one on, while the findings gather in state_.
  void Examine(const std::string& path) { MakeDetector().ExamineFile(path, Native(path)); }
};

TEST_F(ExamineFileTest, ThreatNamesFromEitherKeyList) {
  const auto first = PutFile("C:\\Windows\\System32\\first.exe", "MZ first");
  const auto deep = PutFile("C:\\Windows\\System32\\deep.exe", "MZ deep");
  const auto deepFirstLine = PutFile("C:\\Windows\\System32\\deep0.exe", "MZ deep first line");
  const auto both = PutFile("C:\\Windows\\System32\\both.exe", "MZ both lists");
  databases_.lib71 = Lookup({KeyOf(first), KeyOf(both)});
  databases_.lib72 = Lookup({Name("Trojan.First"), Name("Adware.Lib71")});
  databases_.deepExt17 = Lookup({KeyOf(deepFirstLine), KeyOf(deep), KeyOf(both)});
  databases_.deepExt18 = Lookup({Name("Never.Shown"), Name("Spy.Deep"), Name("Adware.Deep")});
  for (const auto& path : {first, deep, deepFirstLine, both}) {
    Examine(path);
  }
  // The first line of lib71 counts; the first line of DeepExt17 does not; lib71 is asked first.
  EXPECT_EQ(state_.ThreatResults(),
            (Threats{Found("Trojan.First", first), Found("Spy.Deep", deep), Found("Adware.Lib71", both)}));
  EXPECT_TRUE(state_.SuspiciousResults().empty());
  // The file whose key matched only on the ignored first line still has its digest recorded.
  EXPECT_EQ(state_.ExaminedDigests().size(), 4U);
}

TEST_F(ExamineFileTest, LookupsIgnoreCaseAndTheLastEqualLineNamesTheThreat) {
  const auto file = PutFile("C:\\Windows\\evil,with comma.exe", "MZ evil");
  std::string lower = KeyOf(file);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  databases_.lib71 = Lookup({lower, "000000000000", KeyOf(file)});
  databases_.lib72 = Lookup({Name("Old.Name"), Name("Other"), Name("New,Name")});
  Examine(file);
  EXPECT_EQ(state_.ThreatResults(), (Threats{Found("New,Name", file)}));
}

TEST_F(ExamineFileTest, FoundKeysThatAreNotReported) {
  const auto never = PutFile("C:\\Windows\\never.exe", "MZ never");
  const auto excluded = PutFile("C:\\Windows\\System32\\Excluded.exe", "MZ excluded");
  const auto unnamed = PutFile("C:\\Windows\\unnamed.exe", "MZ unnamed");
  databases_.lib71 = Lookup({KeyOf(never), KeyOf(excluded), KeyOf(unnamed)});
  databases_.lib72 = Lookup({Name("A"), Name("B")});  // nothing beside the third key
  databases_.lib73 = Lookup({KeyOf(never)});
  // Entries of lib64 are plain text, unlike those of lib65, which the tests encode with Entry.
  databases_.lib64 = {"S,EXCLUDED.EXE"};
  // A found key never makes a file suspicious, even when its report is withheld.
  databases_.lib75 = Lookup({KeyOf(never), KeyOf(excluded), KeyOf(unnamed)});
  for (const auto& path : {never, excluded, unnamed}) {
    Examine(path);
  }
  EXPECT_TRUE(state_.ThreatResults().empty());
  EXPECT_TRUE(state_.SuspiciousResults().empty());
  EXPECT_EQ(state_.ExaminedDigests().size(), 3U);
}

TEST_F(ExamineFileTest, AnExclusionWithoutAPathWithholdsEveryThreat) {
  const auto file = PutFile("C:\\Windows\\evil.exe", "MZ evil");
  databases_.lib71 = Lookup({KeyOf(file)});
  databases_.lib72 = Lookup({Name("Evil")});
  // "S,other.exe" names a different file, so it is the bare "W", with no comma and no path, that
  // withholds this threat. The digest is recorded all the same.
  databases_.lib64 = {"S,other.exe", "W"};
  Examine(file);
  EXPECT_TRUE(state_.ThreatResults().empty());
  EXPECT_EQ(state_.ExaminedDigests(), Paths{common::FileDigest(Native(file))});
}

TEST_F(ExamineFileTest, SuspiciousKeysCleanKeysAndThreatsFoundBefore) {
  const auto lib75 = PutFile("C:\\Windows\\s1.exe", "MZ s1");
  const auto deep19 = PutFile("C:\\Windows\\s2.exe", "MZ s2");
  const auto clean = PutFile("C:\\Windows\\clean.exe", "MZ clean");
  const auto shownAsThreat = PutFile("C:\\Windows\\shown.exe", "MZ shown");
  databases_.lib75 = Lookup({KeyOf(lib75), KeyOf(clean), KeyOf(shownAsThreat)});
  // A key on the first line of DeepExt19 counts, unlike one on the first line of DeepExt17.
  databases_.deepExt19 = Lookup({KeyOf(deep19)});
  databases_.lib74 = Lookup({KeyOf(clean)});
  // The path differs in case from the file examined below and still stands for the same file.
  state_.AddThreat("c:\\windows\\SHOWN.exe", "Earlier");
  // Found as a threat before: never suspicious as well.
  for (const auto& path : {lib75, deep19, clean, shownAsThreat}) {
    Examine(path);
  }
  EXPECT_EQ(state_.SuspiciousResults(), (Paths{lib75, deep19}));
}

TEST_F(ExamineFileTest, DuplicatesFollowWhatWasFoundWhetherOrNotItWasReported) {
  const auto file = PutFile("C:\\Windows\\twice.exe", "MZ twice");
  databases_.lib71 = Lookup({KeyOf(file)});
  databases_.lib72 = Lookup({Name("Twice")});
  Examine(file);
  Examine(file);  // not reported to anyone yet, and found all the same: listed once
  EXPECT_EQ(state_.ReportThreatsFrom(0).size(), 1U);
  Examine(file);
  EXPECT_EQ(state_.ThreatResults().size(), 1U);
  // The user removed it and a file came back at the path: a new finding.
  state_.WithdrawThreat(0);
  Examine(file);
  // The withdrawn threat keeps its place in the list, so the new finding makes two.
  EXPECT_EQ(state_.ThreatResults().size(), 2U);
  // A file listed as suspicious can still become a threat; never the other way round.
  const auto both = PutFile("C:\\Windows\\both.exe", "MZ both");
  databases_.lib75 = Lookup({KeyOf(both)});
  Examine(both);
  databases_.lib71 = Lookup({KeyOf(both)});
  Examine(both);
  EXPECT_EQ(state_.ThreatResults().back(), Found("Twice", both));
}

TEST_F(ExamineFileTest, UnreadableFileRecords123AndNothingElse) {
  // Read as the walk met it, gone by the time it is examined.
  const auto gone = PutFile("C:\\Windows\\gone.exe", "MZ gone");
  // The keys have to be taken before the file is removed, because KeyOf reads it. They are in both
  // kinds of list to show that an unreadable file matches neither.
  databases_.lib71 = Lookup({KeyOf(gone)});
  databases_.lib72 = Lookup({Name("Gone")});
  databases_.lib75 = Lookup({KeyOf(gone)});
  std::filesystem::remove(Native(gone));
  MakeDetector().ExamineFile(gone, Native(gone));
  EXPECT_TRUE(state_.ThreatResults().empty());
  EXPECT_TRUE(state_.SuspiciousResults().empty());
  // The text "123" takes the place of the digest that could not be computed.
  EXPECT_EQ(state_.ExaminedDigests(), Paths{"123"});
  EXPECT_EQ(state_.unreadableFiles, 1);
}

class KnownFilesTest : public EngineFixture {
 protected:
  // Lets a scan run to its end; a gate that returns false stops it.
  const StepGate always_ = [] { return true; };
};

TEST_F(KnownFilesTest, KnownLocationsHoldingAFileAreSuspicious) {
  PutFile("C:\\Windows\\System32\\drivers\\Known.sys", "not an executable at all");
  PutFile("C:\\Windows\\System32\\excluded.dll", "MZ");
  PutFile("C:\\Windows\\System32\\clean.dll", "MZ clean");
  PutFile("C:\\Users\\Demo\\AppData\\Local\\Temp\\dropper.exe", "MZ");
  databases_.lib74 = Lookup({KeyOf("C:\\Windows\\System32\\clean.dll")});
  databases_.lib65 = {Entry("S,EXCLUDED.DLL"), Entry("no second field")};
  // Only the first entry and "T,dropper.exe" are reported. The others name a folder, a missing
  // file, an excluded file, a file lib74 clears, or no location. What the file contains does not
  // matter here, and the reported path takes the entry's spelling, known.sys.
  const database::OrderedList list{
      Entry("S,drivers\\known.sys"), Entry("S,drivers"),     Entry("S,missing.dll"), Entry("S,excluded.dll"),
      Entry("S,clean.dll"),          Entry("without comma"), Entry("T,dropper.exe"), ""};
  MakeDetector().ScanKnownFileList(list, always_);
  EXPECT_EQ(state_.SuspiciousResults(), (Paths{"C:\\Windows\\System32\\drivers\\known.sys",
                                               "C:\\Users\\Demo\\AppData\\Local\\Temp\\dropper.exe"}));
  EXPECT_EQ(state_.knownDone, 8);  // every entry counts, also one that names no location
  // The empty last entry names no location, so the current path stays at the one before it.
  EXPECT_EQ(state_.CurrentPath(), "C:\\Users\\Demo\\AppData\\Local\\Temp\\dropper.exe");
}

TEST_F(KnownFilesTest, StopsWhenTheJobStops) {
  PutFile("C:\\Windows\\a.exe", "MZ");
  int steps = 0;
  MakeDetector().ScanKnownFileList({Entry("W,a.exe"), Entry("W,a.exe"), Entry("W,a.exe")},
                                   [&] { return ++steps < 2; });
  EXPECT_EQ(state_.knownDone, 1);
}

TEST_F(KnownFilesTest, KnownFoldersReportEveryExecutableInTheirTree) {
  PutFile("C:\\Program Files\\Bad\\a.exe", "MZ a");
  PutFile("C:\\Program Files\\Bad\\readme.txt", "text");
  PutFile("C:\\Program Files\\Bad\\sub\\b.dll", "MZ b");
  PutFile("C:\\Program Files\\Bad\\sub\\skip.dll", "MZ skip");
  PutFile("C:\\Program Files\\Other\\c.exe", "MZ c");
  databases_.lib65 = {Entry("PF,bad\\SUB\\skip.dll")};
  // Only an entry whose third field is 1 has its folder reported here: "PF,Other" lacks it, so
  // c.exe stays out although it is an executable. A folder that does not exist adds nothing.
  databases_.lib63 = {Entry("PF,bad,1"), Entry("PF,Other"), Entry("PF,Missing,1")};
  MakeDetector().ScanKnownFolders(always_);
  auto found = state_.SuspiciousResults();
  // Sorted because the order in which a folder is walked is not fixed.
  std::sort(found.begin(), found.end());
  // The folder is spelled as in the entry, "bad", and what lies below it as on disk. readme.txt
  // has no MZ header, and lib65 excludes skip.dll whatever the case.
  EXPECT_EQ(found, (Paths{"C:\\Program Files\\bad\\a.exe", "C:\\Program Files\\bad\\sub\\b.dll"}));
  // Progress over known files belongs to the list scan; the folder scan leaves the count and the
  // current path as they were.
  EXPECT_EQ(state_.knownDone, 0);
  EXPECT_EQ(state_.CurrentPath(), "");
}

}  // namespace
}  // namespace pexa::scanner
