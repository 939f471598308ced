/*
 * Turns a tree of JSON values into compact text and keeps that text valid whatever bytes its
 * strings hold. AppendText walks the tree recursively and passes strings and keys to AppendQuoted,
 * which first repairs them through ValidUtf8. Undecoded makes a separate walk over the same tree
 * to collect the original bytes of the string values that such a repair would alter. Both the
 * check and the repair rest on SequenceAt, so they agree on what counts as valid.
 */
#include "common/json_value.h"

#include <algorithm>

#include "common/control_character.h"
#include "common/hex_digit.h"

namespace pexa::common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does (RFC 3629's table).
std::size_t SequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte; the others are always 80..BF
  // Leads C0 and C1 are left out because they could only begin overlong forms. They fall through
  // to 0, as do stray continuation bytes and leads from F5 up.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length is tested first, so a sequence cut off by the end of the text is refused before its
  // missing bytes are read: E2 82 at the very end gives 0.
  if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void AppendQuoted(std::string& out, std::string_view text) {
  const std::string valid = ValidUtf8(text);
  out += '"';
  for (const char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // DEL is no control character to JSON, but a terminal showing the report would act on it.
        if (IsControlCharacter(c)) {
          out += "\\u00";
          out += kLowerHexDigits[byte >> 4];
          out += kLowerHexDigits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendText(std::string& out, const JsonValue& value) {
  std::visit(
      [&out](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        // Each branch is compiled only for its own type, and the last one is left with JsonObject.
        // A type added to the variant needs a branch of its own before it.
        if constexpr (std::is_same_v<Held, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<Held, bool>) {
          out += held ? "true" : "false";
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          out += std::to_string(held);
        } else if constexpr (std::is_same_v<Held, std::string>) {
          AppendQuoted(out, held);
        } else if constexpr (std::is_same_v<Held, JsonArray>) {
          out += '[';
          for (std::size_t i = 0; i < held.size(); ++i) {
            out += i == 0 ? "" : ",";
            AppendText(out, held[i]);
          }
          out += ']';
        } else {
          out += '{';
          bool first = true;
          for (const auto& [key, member] : held.Members()) {
            out += first ? "" : ",";
            first = false;
            AppendQuoted(out, key);
            out += ':';
            AppendText(out, member);
          }
          out += '}';
        }
      },
      value.Get());
}

// A key as a JSON Pointer's reference token: "~" as "~0" and "/" as "~1".
std::string PointerToken(std::string_view key) {
  std::string token;
  for (const char c : key) {
    // Each character is replaced on its own, so the tilde of an escape is not escaped again:
    // "a/b~c" becomes "a~1b~0c".
    token += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  }
  return token;
}

void CollectUndecoded(const JsonValue& value, const std::string& pointer,
                      std::map<std::string, std::string>& found) {
  if (const auto* text = std::get_if<std::string>(&value.Get())) {
    if (!IsValidUtf8(*text)) {
      found.emplace(pointer, *text);
    }
  } else if (const auto* array = std::get_if<JsonArray>(&value.Get())) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      // The pointer grows by one token per level on the way down, so the second element of the
      // array under "names" is found at "/names/1".
      CollectUndecoded((*array)[i], pointer + "/" + std::to_string(i), found);
    }
  } else if (const auto* object = std::get_if<JsonObject>(&value.Get())) {
    for (const auto& [key, member] : object->Members()) {
      CollectUndecoded(member, pointer + "/" + PointerToken(key), found);
    }
  }
}

}  // namespace

JsonObject& JsonObject::Set(std::string_view key, JsonValue value) {
  // A linear search keeps the members in the order they were added and each key unique.
  const auto it =
      std::find_if(members_.begin(), members_.end(), [key](const auto& m) { return m.first == key; });
  if (it != members_.end()) {
    it->second = std::move(value);
  } else {
    members_.emplace_back(std::string(key), std::move(value));
  }
  return *this;
}

// The reference points into the member vector. Adding another member to this object can move the
// storage, so finish with the child, or fetch it again, before the parent grows.
JsonObject& JsonObject::Child(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(), [key](const auto& m) { return m.first == key; });
  if (it == members_.end()) {
    members_.emplace_back(std::string(key), JsonObject{});
    it = members_.end() - 1;
  } else if (!std::holds_alternative<JsonObject>(it->second.Get())) {
    // Whatever else the key held is dropped, so that the get below finds an object and cannot
    // throw.
    it->second = JsonObject{};
  }
  return std::get<JsonObject>(it->second.Get());
}

const JsonValue* JsonObject::Find(std::string_view key) const {
  const auto it =
      std::find_if(members_.begin(), members_.end(), [key](const auto& m) { return m.first == key; });
  return it == members_.end() ? nullptr : &it->second;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = SequenceAt(bytes, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string valid;
  valid.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = SequenceAt(bytes, at);
    if (length == 0) {
      // Only one byte is skipped after a failure, so a valid character right behind a broken
      // sequence survives: E2 82 41 becomes two replacement characters and then A. The result can
      // outgrow the reserved size, since each replacement takes three bytes.
      valid += kReplacement;
      ++at;
    } else {
      valid += bytes.substr(at, length);
      at += length;
    }
  }
  return valid;
}

std::string JsonQuoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

std::string JsonText(const JsonValue& value) {
  std::string out;
  AppendText(out, value);
  return out;
}

std::map<std::string, std::string> Undecoded(const JsonValue& value) {
  std::map<std::string, std::string> found;
  // The root has the empty pointer, so a value that is itself an undecodable string is listed
  // under the empty key.
  CollectUndecoded(value, "", found);
  return found;
}

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kLowerHexDigits[byte >> 4];
    hex += kLowerHexDigits[byte & 0x0F];
  }
  return hex;
}

bool JsonObject::operator==(const JsonObject& other) const {
  // Order counts: two objects with the same members set in a different order are not equal.
  return members_ == other.members_;
}

}  // namespace pexa::common
