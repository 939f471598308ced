/*
 * Walks both paths in step, whole component by component, so /home/ab does not count as lying
 * below /home/a.
 */
#include "platform/native_path.h"

namespace pexa::platform {

std::optional<std::filesystem::path> RelativeBelow(const std::filesystem::path& path,
                                                   const std::filesystem::path& folder) {
  auto p = path.begin();
  for (const std::filesystem::path& f : folder) {
    if (f.empty()) {
      continue;  // a trailing separator
    }
    if (p == path.end() || *p != f) {
      return std::nullopt;
    }
    ++p;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) {
    // Appending an empty component would leave a separator at the end of the result.
    if (!p->empty()) {
      rest /= *p;
    }
  }
  return rest;
}

}  // namespace pexa::platform
