#pragma once
// Blanks around a field of a hand-edited text file (INI settings, database sources): spaces and tabs
// only, so a line end or another control character stays in the field for its reader to judge.

#include <string_view>

namespace pexa::common {

// `text` without its leading and trailing spaces and tabs; empty when nothing else is left.
std::string_view Trim(std::string_view text);

}  // namespace pexa::common
