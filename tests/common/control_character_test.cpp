// Names with control characters and the line-based files of the program directory: the reason each
// writer gives, what it writes instead, and how a window shows such a name.

#include "common/control_character.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/escaped_field.h"
#include "common/file_error.h"
#include "common/history_log.h"
#include "common/ini_file.h"
#include "common/target_lists.h"
#include "common/text_file.h"
#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

using Lines = std::vector<std::string>;

TEST(ControlCharacter, TheReasonNamesTheKindOfCharacter) {
  struct Case {
    std::string text;
    std::optional<std::string> why;
  };
  const std::vector<Case> cases{
      {"C:\\Windows\\plain.exe", std::nullopt},
      {"C:\\Donn\xC3\xA9"
       "es\\\x80\xFF.exe",
       std::nullopt},  // bytes from 0x80 up are no control characters
      {"", std::nullopt},
      {"a\nZ:", "its name holds a line break"},
      {"a\rZ:", "its name holds a line break"},
      {"tab\tfirst, then\n", "its name holds a line break"},  // a line break is named before anything else
      {"a\tb", "its name holds a tab"},
      {std::string("nul\0x", 5), "its name holds a control character (\\x00)"},
      {"esc\x1b[2J", "its name holds a control character (\\x1b)"},
      {"del\x7f", "its name holds a control character (\\x7f)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhyNotOneLine(c.text), c.why) << EscapedField(c.text);
    EXPECT_EQ(HasControlCharacter(c.text), c.why.has_value()) << EscapedField(c.text);
  }
  EXPECT_EQ(WhyNotOneLine("1\n2", "value"), "its value holds a line break");
}

TEST(ControlCharacter, AWindowShowsOnlyNamesWithControlCharactersEscaped) {
  EXPECT_EQ(ShownName("C:\\Windows\\plain.exe"), "C:\\Windows\\plain.exe");
  EXPECT_EQ(ShownName("C:\\Windows\\a\nZ:\\etc\\shadow"), "C:\\\\Windows\\\\a\\nZ:\\\\etc\\\\shadow");
  EXPECT_EQ(ShownName("x\x1b[2Jy"), "x\\x1b[2Jy");
}

class LineWritersTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

// Every writer of a list of names leaves out the entries that would break a line, returns each with its
// list and reason, and writes the rest in order.
TEST_F(LineWritersTest, ListWritersLeaveOutEntriesWithControlCharacters) {
  struct Case {
    std::string title;
    std::function<std::vector<LeftOutEntry>()> write;
    std::string file;
    std::string content;
    std::vector<LeftOutEntry> leftOut;
  };
  const std::vector<Case> cases{
      {"path1.ls",
       [&] {
         return WriteCustomFolders(dir_.Path(), {"C:\\Tools", "C:\\a\nZ:\\", "D:\\b\tc"});
       },
       "path1.ls",
       "C:\\Tools\r\n",
       {{"path1.ls", "C:\\a\nZ:\\", "its name holds a line break"},
        {"path1.ls", "D:\\b\tc", "its name holds a tab"}}},
      {"path.ls from folders",
       [&] {
         return WriteScanTargets(dir_.Path(), {"C:\\a\rZ:\\", "C:\\Tools\\"});
       },
       "path.ls",
       "C:\\Tools\r\n",
       {{"path.ls", "C:\\a\rZ:", "its name holds a line break"}}},
      // path1.ls cannot hold a line break, but one edited by hand can hold another control character.
      {"path.ls from path1.ls",
       [&] {
         test::WriteFile(dir_ / "path1.ls", "C:\\Tools\r\nC:\\esc\x1b\r\n");
         return WriteCustomTargets(dir_.Path());
       },
       "path.ls",
       "C:\\Tools\r\n",
       {{"path.ls", "C:\\esc\x1b", "its name holds a control character (\\x1b)"}}},
      {"his.log",
       [&] {
         test::WriteFile(dir_ / "his.log", "Old,C:\\old.exe,1/2/2025\r\n");
         return AppendHistory(dir_.Path(),
                              {"Trojan.A,C:\\a\nZ:\\x.exe,12/13/2026", "Trojan.B,C:\\b.exe,12/13/2026"});
       },
       "his.log",
       "Old,C:\\old.exe,1/2/2025\r\nTrojan.B,C:\\b.exe,12/13/2026\r\n",
       {{"his.log", "Trojan.A,C:\\a\nZ:\\x.exe,12/13/2026", "its name holds a line break"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(), c.leftOut) << c.title;
    EXPECT_EQ(test::ReadFile(dir_ / c.file), c.content) << c.title;
  }
}

TEST_F(LineWritersTest, AnIniWriteWithAControlCharacterLeavesTheFileAsItWas) {
  const IniFile ini(dir_ / "up.ini");
  test::WriteFile(ini.Path(), "[Up]\r\nSerial=7\r\n");
  struct Case {
    std::string section;
    std::string key;
    std::string value;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"Up", "Serial", "8\r\n[Web]\r\nSiteUrl=http://elsewhere", "its value holds a line break"},
      {"Up", "Seri\nal", "8", "its name holds a line break"},
      {"U\tp", "Serial", "8", "its name holds a tab"},
  };
  for (const Case& c : cases) {
    try {
      ini.WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << "written: " << EscapedField(c.value);
    } catch (const FileOpenError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(" is not written: " + c.reason + "."), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    EXPECT_EQ(test::ReadFile(ini.Path()), "[Up]\r\nSerial=7\r\n") << c.reason;
  }
  EXPECT_EQ(ini.ReadString("Web", "SiteUrl", "none"), "none");
}

// The last guard below every writer: a line holding CR or LF is never written, whoever passes it.
TEST_F(LineWritersTest, WriteTextLinesRefusesALineWithALineBreak) {
  test::WriteFile(dir_ / "list.txt", "old\r\n");
  for (const std::string& line : {std::string("a\nb"), std::string("a\rb")}) {
    EXPECT_THROW(WriteTextLines(dir_ / "list.txt", {"fine", line}), FileOpenError) << EscapedField(line);
    EXPECT_EQ(test::ReadFile(dir_ / "list.txt"), "old\r\n");
  }
  WriteTextLines(dir_ / "list.txt", {"tab\tis one line"});
  EXPECT_EQ(test::ReadFile(dir_ / "list.txt"), "tab\tis one line\r\n");
}

}  // namespace
}  // namespace pexa::common
