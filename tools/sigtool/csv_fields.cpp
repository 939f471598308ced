/*
 * Walks the line from left to right, one field for each turn of the outer loop, and copies the
 * fields out, so the result does not depend on the caller's buffer.
 */
#include "tools/sigtool/csv_fields.h"

#include "common/text_trim.h"

namespace pexa::sigtool {

std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
      ++at;
    }
    std::string field;
    if (at < line.size() && line[at] == '"') {
      ++at;
      while (true) {
        const std::size_t quote = line.find('"', at);
        if (quote == std::string_view::npos) {
          return std::nullopt;
        }
        field.append(line.substr(at, quote - at));
        at = quote + 1;
        // A second quote right after the first is text, not the end: "a""b" in quotes gives a"b,
        // and the search goes on behind the pair.
        if (at < line.size() && line[at] == '"') {
          field += '"';
          ++at;
          continue;
        }
        break;
      }
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
      }
      if (at < line.size() && line[at] != ',') {
        return std::nullopt;
      }
    } else {
      const std::size_t comma = std::min(line.find(',', at), line.size());
      field = std::string(common::Trim(line.substr(at, comma - at)));
      at = comma;
    }
    fields.push_back(std::move(field));
    // The end is tested after the field is stored, so "a," gives two fields, the second empty, and
    // an empty line gives one empty field.
    if (at >= line.size()) {
      return fields;
    }
    ++at;  // the comma
  }
}

}  // namespace pexa::sigtool
