#pragma once
// One line of a comma-separated export, as the public hash feeds write them: fields may be quoted with
// '"' (a doubled quote stands for one), and blanks around a field are not part of it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::sigtool {

// The fields of `line`; nothing when a quoted field is not closed or text follows its closing quote.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);

}  // namespace pexa::sigtool
