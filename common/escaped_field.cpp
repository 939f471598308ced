#include "common/escaped_field.h"

#include "common/control_character.h"

namespace pexa::common {

std::string EscapedField(std::string_view field) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(field.size());
  for (const char c : field) {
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
      case '\\':
        escaped += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          escaped += "\\x";
          escaped += kHex[byte >> 4];
          escaped += kHex[byte & 0x0F];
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
