#include "platform/text_case.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <optional>

#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

// The case tables of Unicode, independent of the locale the program runs in ("C" by default, which
// knows ASCII only). Made once and kept for the life of the process.
locale_t UnicodeCtype() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made != static_cast<locale_t>(nullptr) ? made : ::duplocale(LC_GLOBAL_LOCALE);
  }();
  return locale;
}

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// The UTF-8 sequence at `text`'s start; nothing for a byte that does not start a valid one.
std::optional<Decoded> DecodeOne(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    return Decoded{lead, 1};
  }
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    value = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    value = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) {
      return std::nullopt;
    }
    value = (value << 6U) | (byte(i) & 0x3FU);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;  // overlong or not a character
  }
  return Decoded{value, length};
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto put = [&out](unsigned value) { out += static_cast<char>(value); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0U | (c >> 6U));
    put(0x80U | (c & 0x3FU));
  } else if (c < 0x10000) {
    put(0xE0U | (c >> 12U));
    put(0x80U | ((c >> 6U) & 0x3FU));
    put(0x80U | (c & 0x3FU));
  } else {
    put(0xF0U | (c >> 18U));
    put(0x80U | ((c >> 12U) & 0x3FU));
    put(0x80U | ((c >> 6U) & 0x3FU));
    put(0x80U | (c & 0x3FU));
  }
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    return EqualsIgnoreAsciiCase(a, b);
  }
  return FoldCase(a) == FoldCase(b);
}

std::string FoldCase(std::string_view utf8) {
  // Most names and every digest are ASCII, whose case rules need no table.
  if (IsAscii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<Decoded> decoded = DecodeOne(utf8);
    if (!decoded) {
      out += utf8.front();
      utf8.remove_prefix(1);
      continue;
    }
    const auto lower =
        static_cast<char32_t>(::towlower_l(static_cast<wint_t>(decoded->codePoint), UnicodeCtype()));
    AppendUtf8(out, lower);
    utf8.remove_prefix(decoded->length);
  }
  return out;
}

}  // namespace pexa::platform
