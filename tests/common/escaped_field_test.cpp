#include "common/escaped_field.h"

#include <gtest/gtest.h>

#include <string>

namespace pexa::common {
namespace {

TEST(EscapedField, EscapesControlCharactersAndBackslashesOnly) {
  const struct {
    std::string field;
    std::string escaped;
  } cases[] = {
      {"Trojan.Made.Up", "Trojan.Made.Up"},
      {"", ""},
      {"C:\\Windows\\evil.exe", "C:\\\\Windows\\\\evil.exe"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"x\nTHREAT\tForged\tC:\\y", "x\\nTHREAT\\tForged\\tC:\\\\y"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1b\x1f\x7f", "\\x01\\x1b\\x1f\\x7f"},
      {" ~", " ~"},                                            // the printable ends stay
      {"D\xC3\xB6nn\xC3\xA9\xFF", "D\xC3\xB6nn\xC3\xA9\xFF"},  // bytes from 0x80 up stay
      {"\\x41", "\\\\x41"},                                    // an escape-like text cannot pass for one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedField(c.field), c.escaped) << testing::PrintToString(c.field);
  }
}

}  // namespace
}  // namespace pexa::common
