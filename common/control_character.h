#pragma once
// Names in line-based files. SF.txt, False.txt, lib76.dat, his.log, path.ls, path1.ls and the INI
// files hold one entry a line, and their readers split at every CR and LF. A file or threat name may
// hold a line break (a folder called "a\nZ:" is a legal Linux name), and written as it is, it would end
// its entry early and start another that its owner chose: a path the submitter uploads, a forged log
// line. Such an entry is never written; it is left out and the user is told which and why. Every other
// control character (below 0x20, and 0x7F) is refused too: no reader expects one, and a window or a
// terminal may take it for something else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::common {

// A byte below 0x20, or DEL (0x7F).
[[nodiscard]] bool IsControlCharacter(char c);
[[nodiscard]] bool HasControlCharacter(std::string_view text);

// Why `text` cannot stand as one entry of a line-based file: "its name holds a line break" (CR or LF),
// "its name holds a tab", "its name holds a control character (\x1b)"; nothing when it can. `what` is
// the word for the text: "name", "value".
[[nodiscard]] std::optional<std::string> WhyNotOneLine(std::string_view text, std::string_view what = "name");

// An entry a writer left out of a line-based file.
struct LeftOutEntry {
  std::string file;   // the list's name, "SF.txt"
  std::string entry;  // as it would have been written
  std::string why;    // as WhyNotOneLine says it
  bool operator==(const LeftOutEntry&) const = default;
};

// Removes from `entries` those that cannot stand in a line of `file`, keeping the order of the others;
// the removed ones, in order.
std::vector<LeftOutEntry> TakeEntriesWithControlCharacters(std::string_view file,
                                                           std::vector<std::string>& entries);

// What the user reads: "\"C:\\a\nZ:\\x\" is left out of SF.txt: its name holds a line break." The entry
// is shown escaped (common/escaped_field.h), so the text has no line break where the name had one.
[[nodiscard]] std::string LeftOutText(const LeftOutEntry& leftOut);

// The texts of several, one a line.
[[nodiscard]] std::string LeftOutText(const std::vector<LeftOutEntry>& leftOut);

}  // namespace pexa::common
