/*
 * Exercises IniFile on small files written to a temporary folder of each test: reading text and
 * numbers, finding a repeated key, and writing. A read names a section, a key and a default, which
 * comes back when nothing matches. The expected values fix the matching rules that readers and
 * writers share, such as ignoring the case of names.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

TEST(IniFile, ReadsWithPrivateProfileRules) {
  test::TempDir dir;
  test::WriteFile(dir / "up.ini",
                  "[Ver]\r\nup1 = 1.2.3 \r\nDate1=\"12/01/2026\"\r\nup2=\r\n; up3=comment\r\nbad line\r\n"
                  "[Other]\r\nup1=other\r\n[ver]\r\nup4=second section of the same name\r\n");
  const IniFile ini(dir / "up.ini");
  // Blanks around the value are dropped, and the quotes around the date below go too.
  EXPECT_EQ(ini.ReadString("VER", "UP1", "-"), "1.2.3");
  EXPECT_EQ(ini.ReadString("Ver", "date1", "-"), "12/01/2026");
  // A key with nothing after its equals sign is found, so the result is empty and not the default.
  EXPECT_EQ(ini.ReadString("Ver", "up2", "-"), "");
  EXPECT_EQ(ini.ReadString("Ver", "up3", "-"), "-");
  // Only the first section of a name is searched: up4 stands under the second [ver].
  EXPECT_EQ(ini.ReadString("Ver", "up4", "-"), "-");
  EXPECT_EQ(ini.ReadString("Other", "up1", "-"), "other");
  EXPECT_EQ(ini.ReadString("Missing", "up1", "-"), "-");
  EXPECT_EQ(IniFile(dir / "none.ini").ReadString("Ver", "up1", "-"), "-");
}

TEST(IniFile, FindsTheFirstKeyThatStandsTwiceInASection) {
  const struct {
    const char* text;
    const char* section;  // "" for none
    const char* key;
  } cases[] = {
      {"[Codec]\nEntryKey=1\nLibListKey=2\n[Database]\nPassword=a\n", "", ""},
      {"[Codec]\nEntryKey=1\n[Other]\nEntryKey=1\n", "", ""},     // one key in two sections
      {"EntryKey=1\nEntryKey=2\n[Codec]\nEntryKey=3\n", "", ""},  // lines before any section are no keys
      {"[Codec]\nEntryKey=1\n; EntryKey=2\n", "", ""},            // a comment
      {"[Codec]\nEntryKey=1\nLibListKey=2\nEntryKey=3\n", "Codec", "EntryKey"},
      {"[Database]\r\n Password = a\r\n[Codec]\r\nx=1\r\n[Database]\r\npassword=b\r\n", "Database",
       "password"},  // a section of the same name again
      {"[Codec]\nEntryKey=1\n[codec]\nENTRYKEY=2\nx=3\nx=4\n", "codec", "ENTRYKEY"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::WriteFile(dir / "vendor.ini", c.text);
    const auto repeated = IniFile(dir / "vendor.ini").FirstRepeatedKey();
    // An empty key in the table means that no repeat is expected. In the last row x repeats too,
    // but ENTRYKEY repeats earlier and is reported, spelt as in its second place.
    EXPECT_EQ(repeated.has_value(), *c.key != '\0') << c.text;
    if (repeated) {
      EXPECT_EQ(repeated->section, c.section) << c.text;
      EXPECT_EQ(repeated->key, c.key) << c.text;
    }
  }
}

TEST(IniFile, ReadsIntegersLikeGetPrivateProfileInt) {
  test::TempDir dir;
  test::WriteFile(dir / "setting.ini", "[set]\nValue1=0\nValue2=1\nValue3=12abc\nValue4=yes\nValue7=-3\n");
  const IniFile ini(dir / "setting.ini");
  // The default differs from the stored 0, so a failed lookup would show.
  EXPECT_EQ(ini.ReadInteger("set", "Value1", 1), 0);
  EXPECT_EQ(ini.ReadInteger("set", "Value2", 0), 1);
  // Leading digits count and the rest is ignored; a value without them, such as yes, gives the
  // default.
  EXPECT_EQ(ini.ReadInteger("set", "Value3", 0), 12);
  EXPECT_EQ(ini.ReadInteger("set", "Value4", 7), 7);
  EXPECT_EQ(ini.ReadInteger("set", "Value7", 0), -3);
  EXPECT_EQ(ini.ReadInteger("set", "Value9", 5), 5);
}

TEST(IniFile, WritesCreateReplaceAndKeepTheRest) {
  test::TempDir dir;
  const IniFile ini(dir / "Scan.ini");
  ini.WriteString("Scan", "Date", "13/12/2026");
  ini.WriteString("Scan", "mode", "Quick Scan");
  ini.WriteString("Other", "x", "1");
  ini.WriteString("scan", "date", "14/12/2026");  // same key, other spelling
  // Replacing keeps the line's place and its first spelling: only the value after Date= changes.
  EXPECT_EQ(test::ReadFile(dir / "Scan.ini"),
            "[Scan]\r\nDate=14/12/2026\r\nmode=Quick Scan\r\n[Other]\r\nx=1\r\n");
  EXPECT_EQ(ini.ReadString("SCAN", "DATE", ""), "14/12/2026");
}

}  // namespace
}  // namespace pexa::common
