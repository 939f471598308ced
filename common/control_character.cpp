/*
 * Finds ASCII control characters, says why a text cannot stand on one line, and splits lists by
 * that test. TakeEntriesWithControlCharacters moves each offending entry out of the caller's list
 * together with its reason, and the LeftOutText overloads turn those records into sentences.
 */
#include "common/control_character.h"

#include <algorithm>

#include "common/escaped_field.h"

namespace pexa::common {
bool IsControlCharacter(char c) {
  // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would pass as below
  // 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

std::optional<std::string> WhyNotOneLine(std::string_view text, std::string_view what) {
  const std::string its = "its " + std::string(what) + " holds ";
  // Searched over the whole text first, so "a\tb\n" is reported for its line break although the
  // tab comes earlier.
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return its + "a line break";
  }
  const auto* const control = std::find_if(text.begin(), text.end(), IsControlCharacter);
  if (control == text.end()) {
    return std::nullopt;
  }
  if (*control == '\t') {
    return its + "a tab";
  }
  return its + "a control character (" + EscapedField(std::string_view(&*control, 1)) + ")";
}

std::vector<LeftOutEntry> TakeEntriesWithControlCharacters(std::string_view file,
                                                           std::vector<std::string>& entries) {
  std::vector<LeftOutEntry> leftOut;
  std::vector<std::string> kept;
  kept.reserve(entries.size());
  for (std::string& entry : entries) {
    if (std::optional<std::string> why = WhyNotOneLine(entry)) {
      leftOut.push_back({std::string(file), std::move(entry), std::move(*why)});
    } else {
      kept.push_back(std::move(entry));
    }
  }
  // The old elements have been moved from, so the list is replaced whole; kept entries stay in
  // their order.
  entries = std::move(kept);
  return leftOut;
}

std::string LeftOutText(const LeftOutEntry& leftOut) {
  // Appended piece by piece: GCC's -O3 misreads a literal added before a temporary as an overlapping copy.
  std::string text = "\"";
  text += EscapedField(leftOut.entry);
  text += "\" is left out of ";
  text += leftOut.file;
  text += ": ";
  text += leftOut.why;
  text += '.';
  return text;
}

std::string LeftOutText(const std::vector<LeftOutEntry>& leftOut) {
  std::string text;
  for (const LeftOutEntry& entry : leftOut) {
    if (!text.empty()) {
      text += '\n';
    }
    text += LeftOutText(entry);
  }
  return text;
}

}  // namespace pexa::common
