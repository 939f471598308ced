#pragma once
// A JSON document built in memory and written as one compact line: objects keep their keys in the order
// they were added, so every record of a report reads the same way.
//
// JSON text is Unicode, and the names a scan meets need not be: a Linux file name is any bytes. A
// string that is not valid UTF-8 is written with U+FFFD in place of each byte that does not belong to
// a valid sequence, and its bytes as they were are kept apart (Undecoded), so a reader can tell the
// names apart and get the original back. Control characters, quotes and backslashes are escaped as JSON
// requires; nothing else is.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pexa::common {

class JsonValue;
using JsonArray = std::vector<JsonValue>;

// An object's members in the order they were set; setting a key again replaces its value in place.
class JsonObject {
 public:
  JsonObject& Set(std::string_view key, JsonValue value);
  // The member's object, made empty when the key is not there (or holds something else).
  JsonObject& Child(std::string_view key);
  [[nodiscard]] const JsonValue* Find(std::string_view key) const;
  [[nodiscard]] const std::vector<std::pair<std::string, JsonValue>>& Members() const { return members_; }
  // Defined where JsonValue is complete: some compilers look into the members at a defaulted one here.
  bool operator==(const JsonObject& other) const;

 private:
  std::vector<std::pair<std::string, JsonValue>> members_;
};

class JsonValue {
 public:
  using Variant = std::variant<std::nullptr_t, bool, std::int64_t, std::string, JsonArray, JsonObject>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}                                                  // NOLINT: a JSON literal
  JsonValue(bool value) : value_(value) {}                                      // NOLINT
  JsonValue(std::int64_t value) : value_(value) {}                              // NOLINT
  JsonValue(std::uint64_t value) : value_(static_cast<std::int64_t>(value)) {}  // NOLINT
  JsonValue(int value) : value_(std::int64_t{value}) {}                         // NOLINT
  JsonValue(std::string value) : value_(std::move(value)) {}                    // NOLINT
  JsonValue(std::string_view value) : value_(std::string(value)) {}             // NOLINT
  JsonValue(const char* value) : value_(std::string(value)) {}                  // NOLINT
  JsonValue(JsonArray value) : value_(std::move(value)) {}                      // NOLINT
  JsonValue(JsonObject value) : value_(std::move(value)) {}                     // NOLINT

  [[nodiscard]] const Variant& Get() const { return value_; }
  [[nodiscard]] Variant& Get() { return value_; }
  bool operator==(const JsonValue&) const = default;

 private:
  Variant value_;
};

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes as UTF-8: each byte that starts no valid sequence becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// The string as a JSON string literal, quotes included (its text made valid UTF-8 first).
std::string JsonQuoted(std::string_view text);

// The value as compact JSON text, with no line break in it.
std::string JsonText(const JsonValue& value);

// Every string in the value that is not valid UTF-8, by its place as a JSON Pointer ("/file/path",
// "/pexa/drives/scanned/0/folder"), with its bytes.
std::map<std::string, std::string> Undecoded(const JsonValue& value);

// The bytes as lower-case hexadecimal, two digits a byte.
std::string HexBytes(std::string_view bytes);

}  // namespace pexa::common
