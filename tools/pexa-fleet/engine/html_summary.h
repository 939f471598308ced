#pragma once
// The fleet's result as one HTML page that any browser shows from the disk: no script, no style sheet or
// picture from elsewhere. Every text from a scan is escaped, so a file named "<script>" is only text.

#include <string>
#include <string_view>

namespace pexa::fleet {

struct FleetResult;

// `reportName`: the merged report the page describes.
std::string HtmlSummary(const FleetResult& result, std::string_view reportName);

// The text with &, <, >, " and ' written as character references (and made valid UTF-8).
std::string HtmlEscaped(std::string_view text);

}  // namespace pexa::fleet
