/*
 * Rewrites a field one byte at a time so that it stays on one line; ShownName does so only for
 * names with a control character.
 */
#include "common/escaped_field.h"

#include "common/control_character.h"
#include "common/hex_digit.h"

namespace pexa::common {

std::string EscapedField(std::string_view field) {
  std::string escaped;
  escaped.reserve(field.size());
  for (const char c : field) {
    // Unsigned, so that the shift and mask below give table indexes from 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      // Doubled so that a backslash followed by a t in a name differs from an escaped tab.
      case '\\':
        escaped += "\\\\";
        break;
      default:
        if (IsControlCharacter(c)) {
          escaped += "\\x";
          // High half first: 0x1B becomes \x1b.
          escaped += kLowerHexDigits[byte >> 4];
          escaped += kLowerHexDigits[byte & 0x0F];
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string ShownName(std::string_view name) {
  return HasControlCharacter(name) ? EscapedField(name) : std::string(name);
}

}  // namespace pexa::common
