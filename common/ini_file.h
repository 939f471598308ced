#pragma once
// INI files with the rules of the Windows private-profile functions: "[section]" lines, then
// "key=value" lines; section and key names match ignoring case; a missing file, section or key reads
// as the default; a write creates whatever is missing. Every read and write opens the file, does its
// one access and closes it again, so a change made by another program is seen at the next read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pexa::common {

class IniFile {
 public:
  explicit IniFile(std::filesystem::path file) : file_(std::move(file)) {}

  [[nodiscard]] const std::filesystem::path& Path() const { return file_; }

  // The value with blanks around it removed, and one pair of matching quotes around it too; nothing
  // when the file, the section or the key is missing.
  [[nodiscard]] std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view fallback) const;

  // The leading decimal integer of the value; the default when the key is missing or the value does not
  // begin with one.
  [[nodiscard]] long long ReadInteger(std::string_view section, std::string_view key,
                                      long long fallback) const;

  struct KeyName {
    std::string section;
    std::string key;
  };
  // The first key that stands twice in a section (names compared ignoring case, the lines of repeated
  // sections of one name taken together), as its second line spells it; nothing when every key is
  // unique or the file cannot be read. Reading takes the first line of a repeated key and ignores the
  // rest, which is fine for the settings a program writes itself but not for a file that someone edits
  // by hand and whose every value matters (vendor.ini).
  [[nodiscard]] std::optional<KeyName> FirstRepeatedKey() const;

  // Sets the key (keeping the spelling of an existing key), adding the section and key when missing.
  // Throws FileOpenError when the file cannot be written, and when the section, key or value holds a
  // line break or another control character (the file is left as it was).
  void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

 private:
  std::filesystem::path file_;
};

}  // namespace pexa::common
