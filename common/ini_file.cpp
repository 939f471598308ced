/*
 * Looks up and changes single settings in an INI text file, working on its lines afresh at each
 * call. Reads and writes share the same two line parsers, SectionName and SplitKeyLine, so a key
 * that WriteString replaces is the one Find would return. A line is tested as a section header
 * first and only then as a key line. The object holds nothing but the path, which is why the
 * writing method can be const.
 */
#include "common/ini_file.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/control_character.h"
#include "common/escaped_field.h"
#include "common/file_error.h"
#include "common/text_file.h"
#include "common/text_trim.h"
#include "platform/windows_path.h"

namespace pexa::common {
namespace {

using platform::EqualsIgnoreAsciiCase;

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') {
    return std::nullopt;
  }
  // A header without its closing bracket runs to the end of the line, and text after the bracket
  // is ignored: "[ Main ] x" and "[Main" both name Main. The length is close - 1 because the view
  // starts after the opening bracket.
  const std::size_t close = line.find(']');
  return Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// Both views point into the line that was split, so a KeyLine must not outlive that line or a
// change to it.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> SplitKeyLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  // The order of the tests matters: once an equals sign is known to be there, the trimmed line
  // cannot be empty and front() has a character to return. Only the first equals sign splits, so
  // "a=b=c" is key a with value "b=c".
  if (equals == std::string_view::npos || Trim(line).front() == ';') {
    return std::nullopt;
  }
  return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// A file that cannot be opened counts as one with no lines, which is how reads reach their
// fallback and how a first write starts a new file.
std::vector<std::string> LinesOrNothing(const std::filesystem::path& file) {
  try {
    return ReadTextLines(file);
  } catch (const FileOpenError&) {
    return {};
  }
}

}  // namespace

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string& line : LinesOrNothing(file_)) {
    if (auto name = SectionName(line)) {
      if (inSection) {
        break;  // only the first section of that name counts
      }
      inSection = EqualsIgnoreAsciiCase(*name, section);
      continue;
    }
    if (!inSection) {
      continue;
    }
    if (auto entry = SplitKeyLine(line); entry && EqualsIgnoreAsciiCase(entry->key, key)) {
      std::string_view value = entry->value;
      // The size test keeps a value that is one lone quote from being taken as its own pair. Only
      // the outer pair goes, and both ends must be the same character: "'x'" in single quotes
      // gives x, while a value opening with one kind and closing with the other stays whole.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::optional<IniFile::KeyName> IniFile::FirstRepeatedKey() const {
  std::vector<KeyName> seen;
  std::optional<std::string> section;
  for (const std::string& line : LinesOrNothing(file_)) {
    if (auto name = SectionName(line)) {
      section = std::string(*name);
      continue;
    }
    // Lines before the first header belong to no section and are passed over, as Find does.
    const std::optional<KeyLine> entry = section ? SplitKeyLine(line) : std::nullopt;
    if (!entry) {
      continue;
    }
    const bool repeated = std::any_of(seen.begin(), seen.end(), [&](const KeyName& earlier) {
      return EqualsIgnoreAsciiCase(earlier.section, *section) &&
             EqualsIgnoreAsciiCase(earlier.key, entry->key);
    });
    if (repeated) {
      return KeyName{*section, std::string(entry->key)};
    }
    seen.push_back({*section, std::string(entry->key)});
  }
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  return Find(section, key).value_or(std::string(fallback));
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key, long long fallback) const {
  const std::optional<std::string> value = Find(section, key);
  if (!value) {
    return fallback;
  }
  long long number = 0;
  const char* first = value->data();
  const char* last = value->data() + value->size();
  // from_chars accepts a minus sign but no plus, so a plus is stepped over here. "+12 px" gives
  // 12, "px" gives the fallback, and so does a number too large for long long.
  if (first != last && *first == '+') {
    ++first;
  }
  const auto [end, error] = std::from_chars(first, last, number);
  return (error == std::errc{} && end != first) ? number : fallback;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
  // A line break in any of them would end the line early and add a key of its choosing.
  std::optional<std::string> why = WhyNotOneLine(section);
  if (!why) {
    why = WhyNotOneLine(key);
  }
  if (!why) {
    why = WhyNotOneLine(value, "value");
  }
  if (why) {
    throw FileOpenError(file_, "[" + EscapedField(section) + "] " + EscapedField(key) + "=" +
                                   EscapedField(value) + " is not written: " + *why + ".");
  }
  std::vector<std::string> lines = LinesOrNothing(file_);
  const std::string newLine = std::string(key) + "=" + std::string(value);
  // sectionStart is the header's index and stays empty until the section is found. sectionEnd is
  // the index of the next header, or the number of lines when the section is the last one.
  std::optional<std::size_t> sectionStart;
  std::size_t sectionEnd = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      if (sectionStart) {
        sectionEnd = i;
        break;
      }
      if (EqualsIgnoreAsciiCase(*name, section)) {
        sectionStart = i;
      }
      continue;
    }
    if (sectionStart) {
      if (auto entry = SplitKeyLine(lines[i]); entry && EqualsIgnoreAsciiCase(entry->key, key)) {
        // The key is a view into the very line being replaced. The new text is built completely
        // before the assignment, so the view is still good when it is read.
        lines[i] = std::string(entry->key) + "=" + std::string(value);
        WriteTextLines(file_, lines);
        return;
      }
    }
  }
  if (sectionStart) {
    // After the section's last non-blank line.
    std::size_t at = sectionEnd;
    // Keeps the blank lines that part two sections below the new key. With the header at 0, a key
    // at 1, blanks at 2 and 3 and the next header at 4, the key goes in at 2. The bound stops the
    // walk just under the header when the section is empty.
    while (at > *sectionStart + 1 && Trim(lines[at - 1]).empty()) {
      --at;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
  } else {
    std::string header(1, '[');
    header.append(section).push_back(']');
    lines.push_back(std::move(header));
    lines.push_back(newLine);
  }
  WriteTextLines(file_, lines);
}

}  // namespace pexa::common
