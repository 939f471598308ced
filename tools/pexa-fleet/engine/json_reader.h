#pragma once
// Reads the JSON text of one report line back into a JsonValue. Reports hold objects, arrays, strings,
// integers, booleans and null; a number with a fraction or an exponent, text after the value, a nesting
// deeper than a report ever goes, or a string that is not UTF-8 makes the line unreadable.

#include <optional>
#include <string_view>

#include "common/json_value.h"

namespace pexa::fleet {

std::optional<common::JsonValue> ReadJson(std::string_view text);

// The member at a path of keys ("pexa", "finding"), when every step is an object that has it.
const common::JsonValue* Member(const common::JsonValue& value, std::initializer_list<std::string_view> path);
// The same member as text or as an integer, when it is one.
std::optional<std::string> TextAt(const common::JsonValue& value,
                                  std::initializer_list<std::string_view> path);
std::optional<std::int64_t> IntegerAt(const common::JsonValue& value,
                                      std::initializer_list<std::string_view> path);

}  // namespace pexa::fleet
