#pragma once
// Fields of the output lines that scripts read (tab-separated fields, one finding per line). A file or
// threat name may hold a tab or a line end; printed as it is, it would split a line or forge another.
// So every field is printed escaped: tab, line feed and carriage return as \t, \n and \r, a backslash
// as \\, and every other control character (below 0x20, and 0x7F) as \x and two lower-case hex
// digits. Everything else, including bytes from 0x80 up, is printed as it is. Windows paths are full
// of backslashes, so C:\Windows prints as C:\\Windows: that costs a little readability but keeps the
// form unambiguous and exactly reversible.

#include <string>
#include <string_view>

namespace pexa::common {

std::string EscapedField(std::string_view field);

// A name as a window or a message shows it: as it is, unless it holds a control character; then all of
// it escaped as above, so a line break neither cuts it nor hides what follows, and its backslashes read
// the same way as the rest.
std::string ShownName(std::string_view name);

}  // namespace pexa::common
