/*
 * Trims by narrowing the view without copying, so the result lives only as long as the caller's
 * characters.
 */
#include "common/text_trim.h"

namespace pexa::common {

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace pexa::common
