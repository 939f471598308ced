#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

// U+F05C in UTF-8.
constexpr std::string_view kBackslashStandIn = "\xEF\x81\x9C";

// `from` must not be empty: an empty match would leave `pos` where it is and the loop would never
// end.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
}

}  // namespace

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 characters stay intact.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = AsciiUpper(c);
  }
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

std::optional<WindowsPathParts> SplitWindowsPath(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') {
    return std::nullopt;
  }
  const char letter = AsciiUpper(path[0]);
  if (letter < 'A' || letter > 'Z') {
    return std::nullopt;
  }
  WindowsPathParts parts{letter, {}};
  std::string_view rest = path.substr(2);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    // Without the test, `npos + 1` would wrap to 0 and the last component would be read again
    // forever.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      // For example, "c:\a\..\..\b" gives drive C and the single component "b".
      if (!parts.components.empty()) {
        parts.components.pop_back();
      }
      continue;
    }
    parts.components.emplace_back(component);
  }
  return parts;
}

std::string NativeNameToWindows(std::string_view nativeName) {
  return ReplaceAll(nativeName, "\\", kBackslashStandIn);
}

std::string WindowsNameToNative(std::string_view windowsName) {
  return ReplaceAll(windowsName, kBackslashStandIn, "\\");
}

}  // namespace pexa::platform
