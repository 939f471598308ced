#include "common/codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/file_error.h"
#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

// The shipped values of vendor.ini; the tests work with any values, these make the expectations concrete.
constexpr KeyStream kStream{52845, 22719};
constexpr std::uint16_t kEntryKey = 14972;  // high byte 0x3A; the next key's high byte is 0x07

// The next key as the list files were made: the whole product taken modulo 65536. The product of
// two 16-bit numbers needs 32 bits unsigned; in int it overflows for large keys.
std::uint16_t ReferenceNext(std::uint16_t key, std::uint16_t multiplier, std::uint16_t addend) {
  const std::uint32_t full = std::uint32_t{key} * multiplier + addend;
  return static_cast<std::uint16_t>(full & 0xFFFFu);
}

TEST(KeyStream, NextWrapsAt65536) {
  const struct {
    std::uint16_t key, multiplier, addend, next;
  } cases[] = {
      {0, 52845, 22719, 22719},
      {14972, 52845, 22719, 1931},
      {65001, 52845, 22719, 62196},  // the product is beyond the range of int
      {46341, 46341, 0, 4633},       // just beyond it
      {40000, 40000, 0, 4096},
      {32768, 2, 0, 0},
      {1, 0xFFFF, 1, 0},
      {0xFFFF, 0xFFFF, 0xFFFF, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((KeyStream{c.multiplier, c.addend}.Next(c.key)), c.next)
        << c.key << " * " << c.multiplier << " + " << c.addend;
  }
  // A grid over the whole range of all three values, large products included.
  for (std::uint32_t key = 0; key <= 0xFFFF; key += 251) {
    for (std::uint32_t multiplier = 0xFFFF; multiplier >= 257; multiplier -= 257) {
      for (const std::uint16_t addend : {std::uint16_t{0}, std::uint16_t{22719}, std::uint16_t{0xFFFF}}) {
        const auto k = static_cast<std::uint16_t>(key);
        const auto m = static_cast<std::uint16_t>(multiplier);
        ASSERT_EQ((KeyStream{m, addend}.Next(k)), ReferenceNext(k, m, addend))
            << key << " * " << multiplier << " + " << addend;
      }
    }
  }
}

TEST(HexDigitValue, DigitsLettersAndAnythingElse) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'A', 10},      {'F', 15},
               {'G', 16}, {'a', 42}, {'!', 33 - 55}, {'\xFF', 255 - 55}};
  for (const auto& c : cases) {
    EXPECT_EQ(HexDigitValue(c.c), c.value) << "character code " << int(static_cast<unsigned char>(c.c));
  }
}

TEST(HexToText, PairsHighDigitFirstOddDigitDropped) {
  EXPECT_EQ(HexToText(""), "");
  EXPECT_EQ(HexToText("4"), "");
  EXPECT_EQ(HexToText("414"), "A");
  EXPECT_EQ(HexToText("4D5A"), "MZ");
  EXPECT_EQ(HexToText("aa"),
            std::string(1, static_cast<char>((42 * 16 + 42) & 0xFF)));  // lower case is not hex
}

TEST(DecodeLine, FollowsTheRunningKey) {
  const struct {
    const char* line;
    std::uint16_t key;
    std::string plain;
  } cases[] = {
      {"", kEntryKey, ""},
      {"7", kEntryKey, ""},
      // 0x3A equals the key's high byte: it comes out unchanged and the key advances without it.
      {"3A00", kEntryKey, "\x3A\x07"},
      {"3A41", kEntryKey, "\x3A\x46"},
      // Every arithmetic step wraps at 65536: (0xFFFF + 1) * m + a leaves just the addend.
      {"0100", 0xFFFF, "\xFE\x58"},
      {"FF00", 0xFFFF, "\xFF\x8A"},
      // Made by an independent implementation of the encoding rule.
      {"6DC7FBB98FE7ED901157", kEntryKey, "W,evil.exe"},
      {"3E59AE2E1933448BCFC8FF8C212ECA98BF7A", 28201, "Pexa.TestFile.Demo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeLine(c.line, c.key, kStream), c.plain) << c.line;
  }
}

TEST(EncodeLine, IsTheInverseForEveryStartKey) {
  std::string everyByte;
  for (int b = 1; b < 256; ++b) {
    everyByte += static_cast<char>(b);
  }
  const std::string texts[] = {"", "W,system32\\drivers\\evil.sys", "S,a,,b", everyByte,
                               std::string(500, ':')};
  for (const std::uint16_t key : {std::uint16_t{14972}, std::uint16_t{20947}, std::uint16_t{28201},
                                  std::uint16_t{11157}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
    for (const std::string& text : texts) {
      const std::string line = EncodeLine(text, key, kStream);
      EXPECT_EQ(line.size(), 2 * text.size());
      EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
      EXPECT_EQ(DecodeLine(line, key, kStream), text) << "start key " << key;
    }
  }
}

// A NUL byte scrambled with a key whose high byte is not 0 gives that high byte, which decodes to
// itself: the line would name something else.
TEST(EncodeLine, RefusesANulByteItCannotCarry) {
  const struct {
    std::string plain;
    std::uint16_t key;
    bool encodable;
  } cases[] = {
      {std::string(1, '\0'), 0x00FF, true},  // high byte 0: the NUL is carried as it stands
      {std::string(1, '\0'), kEntryKey, false},
      {std::string("W,a\0b", 5), kEntryKey, false},
      {std::string("\0\0", 2), 0, false},  // the first NUL moves the key away from high byte 0
  };
  for (const auto& c : cases) {
    if (c.encodable) {
      EXPECT_EQ(DecodeLine(EncodeLine(c.plain, c.key, kStream), c.key, kStream), c.plain);
    } else {
      EXPECT_THROW((void)EncodeLine(c.plain, c.key, kStream), std::invalid_argument)
          << "start key " << c.key << ", " << c.plain.size() << " bytes";
    }
  }
}

TEST(LoadScrambledList, EveryLineEndingAndEveryLineFromTheStartKey) {
  test::TempDir dir;
  const std::string a = EncodeLine("AA,one.exe", kEntryKey, kStream);
  const std::string b = EncodeLine("S,two.dll", kEntryKey, kStream);
  // CR LF, a lone LF, a lone CR, an empty line, a repeated line and a last line without an end.
  test::WriteFile(dir / "list.dat", a + "\r\n" + b + "\n" + a + "\r" + "\r\n" + b);
  std::vector<std::string> target{"kept"};
  LoadScrambledList(dir / "list.dat", kEntryKey, kStream, target);
  EXPECT_EQ(target,
            (std::vector<std::string>{"kept", "AA,one.exe", "S,two.dll", "AA,one.exe", "", "S,two.dll"}));
}

TEST(LoadScrambledList, MissingFileIsAFileOpenErrorNamingIt) {
  test::TempDir dir;
  std::vector<std::string> target{"kept"};
  try {
    LoadScrambledList(dir / "lib64.dat", kEntryKey, kStream, target);
    FAIL() << "no error";
  } catch (const FileOpenError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + (dir / "lib64.dat").string() + "\". No such file or directory");
  }
  EXPECT_EQ(target, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace pexa::common
