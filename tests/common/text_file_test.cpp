/*
 * Pins how text is cut into lines and how lines are written to a file, down to the exact bytes.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitTextLines, AcceptsEveryLineEnd) {
  // CR LF is one end only in that order: "a\n\rb" has two ends and so an empty line between them.
  // An end after the last line adds no further line.
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc\r\n", {"a", "b", "c"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitTextLines(c.text), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(WriteTextLines, EndsEveryLineWithCrLfAndReplacesTheFile) {
  test::TempDir dir;
  const auto file = dir / "path.ls";
  // This is longer than the first list written over it, so bytes left from the old file would
  // show.
  test::WriteFile(file, "old content that is longer\r\n");
  WriteTextLines(file, {"C:\\Windows", "", "D:"});
  EXPECT_EQ(test::ReadFile(file), "C:\\Windows\r\n\r\nD:\r\n");
  WriteTextLines(file, {});
  EXPECT_EQ(test::ReadFile(file), "");
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename(), "path.ls");
  }
}

TEST(WriteTextLines, UnwritableFolderIsAFileOpenError) {
  test::TempDir dir;
  EXPECT_THROW(WriteTextLines(dir / "missing" / "path.ls", {"x"}), FileOpenError);
}

}  // namespace
}  // namespace pexa::common
