#include "common/database/lookup_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace pexa::scanner {
namespace {

std::vector<std::string> Lines(const database::LookupList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    lines.emplace_back(list[i]);
  }
  return lines;
}

TEST(LookupList, SplitsAtEveryKindOfLineEnd) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"one\r\n", {"one"}},  // no empty line after a final end
      {"\r\n\r\nx\n\n", {"", "", "x", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two ends, unlike CR LF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(database::LookupList(c.text)), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(LookupList, FindsWholeLinesIgnoringCase) {
  const database::LookupList list("0A1B2C3D4E5F\r\nabcdef012345\r\nPexa.Name\r\n\r\nlast");
  const struct {
    const char* searched;
    int position;
  } cases[] = {
      {"0A1B2C3D4E5F", 0}, {"0a1b2c3d4e5f", 0},      {"ABCDEF012345", 1},
      {"abcDEF012345", 1}, {"pexa.name", 2},         {"", 3},
      {"LAST", 4},         {"0A1B2C3D4E5", -1},      {"0A1B2C3D4E5F ", -1},
      {"Pexa", -1},        {"abcdef012345\r\n", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.Find(c.searched), c.position) << c.searched;
    EXPECT_EQ(list.Contains(c.searched), c.position >= 0) << c.searched;
  }
  EXPECT_EQ(database::LookupList().Find(""), -1);
  EXPECT_EQ(database::LookupList("").Find(""), -1);
}

TEST(LookupList, FindsTheLastOfEqualLines) {
  const database::LookupList list("KEY1\nkey2\nkey1\nother\nKey1\nKEY2");
  EXPECT_EQ(list.Find("key1"), 4);
  EXPECT_EQ(list.Find("KEY2"), 5);
  // Every line stays reachable by position, duplicates included.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"KEY1", "key2", "key1", "other", "Key1", "KEY2"}));
}

TEST(LookupList, FindsEachOfManyKeysAtItsOwnPosition) {
  // Enough keys that many share a slot chain in the index.
  constexpr int kCount = 20000;
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%012X", i * 7919);
    text += key;
    text += "\r\n";
  }
  const database::LookupList list(text);
  ASSERT_EQ(list.Size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%012x", i * 7919);
    ASSERT_EQ(list.Find(key), i) << key;
    std::snprintf(key, sizeof key, "%012X", i * 7919 + 1);
    ASSERT_EQ(list.Find(key), -1) << key;
  }
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// Lines of every kind a list may hold: keys in either case and repeated, near-keys, names spelled as
// upper-case digit pairs, lower-case or odd-length digits, text and empty lines.
// Clustered, the keys fall into a few buckets of the index, which are then sorted; otherwise they spread
// over small buckets kept in list order.
std::vector<std::string> MixedLines(int count, bool clustered) {
  std::mt19937_64 random(17);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%012llX",
                  static_cast<unsigned long long>(clustered ? random() >> 54 : random() >> 16));
    std::string line = key;
    switch (random() % 10) {
      case 0:
        line = lines.empty() ? line : lines[random() % lines.size()];  // a repeat
        break;
      case 1:
        for (char& c : line) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        break;
      case 2:
        line.pop_back();  // 11 digits
        break;
      case 3:
        line[5] = 'G';
        break;
      case 4:
        line += "0A1B2C3D4E5F";  // a scrambled name
        break;
      case 5:
        line = "Name." + line.substr(0, 3);
        break;
      case 6:
        line = random() % 2 == 0 ? "" : "abc";
        break;
      default:
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

// Every line, its upper-cased form and a longer line are found where a walk over the lines finds them.
void FindsWhatAWalkFinds(const std::vector<std::string>& lines) {
  std::string text;
  std::map<std::string, int> last;  // upper-cased line -> its last position
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    last[UpperAscii(lines[i])] = static_cast<int>(i);
  }
  std::vector<std::string> searched = lines;
  for (const std::string& line : lines) {
    searched.push_back(UpperAscii(line));
    searched.push_back(line + "0");
  }
  for (const auto use : {database::LookupList::Use::kSearched, database::LookupList::Use::kByPosition}) {
    const database::LookupList list(text, use);
    ASSERT_EQ(Lines(list), lines);
    for (const std::string& wanted : searched) {
      const auto found = last.find(UpperAscii(wanted));
      ASSERT_EQ(list.Find(wanted), found == last.end() ? -1 : found->second) << wanted;
    }
  }
}

TEST(LookupList, EveryUseFindsWhatAWalkOverTheLinesFinds) {
  for (const bool clustered : {false, true}) {
    SCOPED_TRACE(clustered ? "clustered" : "spread");
    FindsWhatAWalkFinds(MixedLines(1000, clustered));
  }
}

// A name list made from a feed repeats each name over long runs: every position still reads its own
// line and every search finds the last, and a run is kept once.
TEST(LookupList, RunsOfEqualLinesReadAtEveryPositionAndAreKeptOnce) {
  const std::string name = "56697275735368617265";  // a scrambled name: digit pairs
  std::vector<std::string> lines;
  for (const auto& [line, count] : std::vector<std::pair<std::string, int>>{
           {name, 5}, {"", 2}, {"plain name", 3}, {"PLAIN NAME", 1}, {name, 4}, {"last", 1}}) {
    lines.insert(lines.end(), static_cast<std::size_t>(count), line);
  }
  FindsWhatAWalkFinds(lines);

  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += name + "\r\n";
  }
  const database::LookupList list(text, database::LookupList::Use::kByPosition);
  EXPECT_EQ(list.Size(), 100000u);
  EXPECT_EQ(list[99999], name);
  // Stored one by one, the lines would take at least 10 bytes each.
  EXPECT_LT(list.BytesUsed(), 100000u);
}

TEST(LookupList, TextInPiecesGivesTheSameLinesAsTheWholeText) {
  // Every line end falls across a piece boundary somewhere, CR LF split between two pieces included;
  // keys ended every way, and lines that only nearly are keys.
  const std::string text =
      "0A1B2C3D4E5F\r\nabcdef012345\r\rname\n\n\r\n0a1b2c3d4e5f\n0A1B2C3D4E5G\n0A1B2C3D4E5F0\r\n"
      "0A1B2C3D4E5F\r\r\nFEDCBA987654";
  const std::vector<std::string> whole = {
      "0A1B2C3D4E5F",  "abcdef012345", "", "name",        "", "", "0a1b2c3d4e5f", "0A1B2C3D4E5G",
      "0A1B2C3D4E5F0", "0A1B2C3D4E5F", "", "FEDCBA987654"};
  EXPECT_EQ(Lines(database::LookupList(text)), whole);
  for (std::size_t size = 1; size <= text.size(); ++size) {
    for (const auto use : {database::LookupList::Use::kSearched, database::LookupList::Use::kByPosition}) {
      database::LookupList::Builder builder(use);
      for (std::size_t at = 0; at < text.size(); at += size) {
        builder.Append(std::string_view(text).substr(at, size));
        builder.Append("");
      }
      const database::LookupList list = std::move(builder).Finish();
      EXPECT_EQ(Lines(list), whole) << size;
      EXPECT_EQ(list.Find("ABCDEF012345"), 1) << size;
      EXPECT_EQ(list.Find("0a1b2c3d4e5f"), 9) << size;
      EXPECT_EQ(list.Find("fedcba987654"), 11) << size;
    }
  }
}

TEST(LookupList, RefusesPositionsBeyondTheList) {
  const database::LookupList list("a\nb");
  EXPECT_EQ(list[1], "b");
  EXPECT_THROW((void)list[2], std::out_of_range);
  EXPECT_THROW((void)list[std::size_t{1} << 32],
               std::out_of_range);  // would wrap to line 0 if cut to 32 bits
  EXPECT_THROW((void)database::LookupList()[0], std::out_of_range);
}

}  // namespace
}  // namespace pexa::scanner
