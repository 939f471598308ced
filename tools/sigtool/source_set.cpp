#include "tools/sigtool/source_set.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "common/control_character.h"
#include "common/database/database_set.h"
#include "common/escaped_field.h"
#include "common/file_digest.h"
#include "common/path_tokens.h"
#include "common/text_trim.h"
#include "tools/sigtool/line_reader.h"

namespace pexa::sigtool {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kKeyLength = 12;
constexpr std::size_t kSearchLines = 8;

struct SourceLine {
  std::uint64_t number;
  std::string_view text;  // trimmed
};

[[noreturn]] void Fail(const fs::path& file, const SourceLine& line, std::string_view problem) {
  throw SourceError(file.string() + ":" + std::to_string(line.number) + ": " + std::string(problem));
}

// Calls `use` with each meaningful line of a source file, read as it streams in (a threat list may
// hold tens of millions of lines); nothing when the file does not exist. A control character would reach
// a list line and from there a window or a script's input, where it can pass for something else.
void ForEachSourceLine(const fs::path& file, const std::function<void(const SourceLine&)>& use) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return;
  }
  ForEachLine(file, [&](std::string_view raw, std::uint64_t number) {
    const std::string_view text = common::Trim(raw);
    if (text.empty() || text.front() == '#') {
      return;
    }
    const SourceLine line{number, text};
    if (common::HasControlCharacter(text)) {
      Fail(file, line,
           "a control character is not allowed in a list line: \"" + common::EscapedField(text) + "\"");
    }
    use(line);
  });
}

bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
}

// A digest becomes its key; a key is taken as written (lookups ignore case).
std::string KeyOf(const fs::path& file, const SourceLine& line, std::string_view field) {
  field = common::Trim(field);
  if (field.size() == kDigestLength && IsHex(field)) {
    return database::DigestKey(field);
  }
  if (field.size() == kKeyLength && IsHex(field)) {
    return std::string(field);
  }
  Fail(file, line, "expected a 32-digit digest or a 12-digit key, not \"" + std::string(field) + "\"");
}

// A reported threat is written as "name,path", so a comma in the name would make the record ambiguous.
bool IsUsableName(std::string_view name) {
  return !name.empty() && name.find(',') == std::string_view::npos;
}

constexpr std::string_view kNameRule = "a threat name must be non-empty and hold no comma";

std::vector<ThreatSource> ReadThreats(const fs::path& file) {
  std::vector<ThreatSource> threats;
  ForEachSourceLine(file, [&](const SourceLine& line) {
    const auto comma = line.text.find(',');
    if (comma == std::string::npos) {
      Fail(file, line, "expected \"digest-or-key,name\"");
    }
    const std::string_view name = common::Trim(line.text.substr(comma + 1));
    if (!IsUsableName(name)) {
      Fail(file, line, kNameRule);
    }
    threats.push_back({KeyOf(file, line, line.text.substr(0, comma)), std::string(name)});
  });
  return threats;
}

// One key per line; whatever follows a comma is a note for the editor.
SourceLines ReadKeys(const fs::path& file) {
  SourceLines keys;
  ForEachSourceLine(file, [&](const SourceLine& line) {
    keys.push_back(KeyOf(file, line, line.text.substr(0, line.text.find(','))));
  });
  return keys;
}

// Whole digests, for the lists that look a file up by its full digest text (upper case, as computed).
SourceLines ReadDigests(const fs::path& file) {
  SourceLines digests;
  ForEachSourceLine(file, [&](const SourceLine& line) {
    const std::string_view field = common::Trim(line.text.substr(0, line.text.find(',')));
    if (field.size() != kDigestLength || !IsHex(field)) {
      Fail(file, line, "expected a 32-digit digest, not \"" + std::string(field) + "\"");
    }
    std::string digest(field);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    digests.push_back(std::move(digest));
  });
  return digests;
}

// A token the scanner does not know expands to nothing and silently points at a drive root, so it is
// refused here, where the editor can still see it.
bool IsKnownToken(std::string_view token) {
  static const common::FolderTable everyFolder(common::kFolderTableSize, "C:\\Folder");
  return !common::ExpandToken(everyFolder, token).empty();
}

// Token entries: a token, a relative path and, for folders, a third field.
SourceLines ReadEntries(const fs::path& file, std::size_t fieldCount) {
  SourceLines entries;
  ForEachSourceLine(file, [&](const SourceLine& line) {
    std::vector<std::string> fields;
    common::SplitText(line.text, ',', fields);
    if (fields.size() < fieldCount || fields[1].empty()) {
      Fail(file, line,
           fieldCount == 2 ? "expected \"token,relative path\"" : "expected \"token,relative path,note\"");
    }
    if (!IsKnownToken(fields[0])) {
      Fail(file, line, "unknown folder token \"" + fields[0] + "\"");
    }
    entries.emplace_back(line.text);
  });
  return entries;
}

SourceLines ReadPlainLines(const fs::path& file) {
  SourceLines lines;
  ForEachSourceLine(file, [&](const SourceLine& line) { lines.emplace_back(line.text); });
  return lines;
}

SourceLines ReadSearchList(const fs::path& file) {
  SourceLines lines = ReadPlainLines(file);
  if (lines.size() % 2 != 0 || lines.size() > kSearchLines) {
    throw SourceError(file.string() + ": expected up to four pairs of lines (caption, then address)");
  }
  return lines;
}

}  // namespace

SourceSet ReadSourceSet(const fs::path& folder) {
  // Every source file is optional, so a mistyped folder would otherwise give a set of empty lists.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw SourceError(folder.string() + ": no such source folder");
  }
  SourceSet set;
  set.search = ReadSearchList(folder / "search.txt");
  for (std::size_t i = 0; i < set.unusedDecodedLists.size(); ++i) {
    set.unusedDecodedLists[i] = ReadPlainLines(folder / "unused" / ("lib" + std::to_string(i + 1) + ".txt"));
  }
  set.unusedDigestLists[0] = ReadPlainLines(folder / "unused" / "lib68.txt");
  set.unusedDigestLists[1] = ReadPlainLines(folder / "unused" / "lib69.txt");
  for (std::size_t i = 0; i < set.unusedDeepLists.size(); ++i) {
    set.unusedDeepLists[i] = ReadPlainLines(folder / "unused" / ("DeepExt" + std::to_string(i) + ".txt"));
  }
  set.threats = ReadThreats(folder / "threats.txt");
  set.deepThreats = ReadThreats(folder / "threats-deep.txt");
  set.neverThreats = ReadKeys(folder / "never-threats.txt");
  set.clean = ReadKeys(folder / "clean.txt");
  set.suspicious = ReadKeys(folder / "suspicious.txt");
  set.deepSuspicious = ReadKeys(folder / "suspicious-deep.txt");
  set.knownFiles[0] = ReadEntries(folder / "known-files.txt", 2);
  for (std::size_t i = 1; i < set.knownFiles.size(); ++i) {
    set.knownFiles[i] = ReadEntries(folder / ("known-files-" + std::to_string(9 + i) + ".txt"), 2);
  }
  set.knownFolders = ReadEntries(folder / "known-folders.txt", 3);
  set.threatExclusions = ReadEntries(folder / "threat-exclusions.txt", 2);
  set.threatExclusionsLocal = ReadEntries(folder / "threat-exclusions-local.txt", 2);
  set.suspiciousExclusions = ReadEntries(folder / "suspicious-exclusions.txt", 2);
  set.suspiciousExclusionsLocal = ReadEntries(folder / "suspicious-exclusions-local.txt", 2);
  set.threatNetDigests = ReadDigests(folder / "threatnet-digests.txt");
  set.threatNetDigests66 = ReadDigests(folder / "threatnet-digests-66.txt");
  set.threatNetPaths = ReadEntries(folder / "threatnet-paths.txt", 2);
  set.threatNetPaths37 = ReadEntries(folder / "threatnet-paths-37.txt", 2);
  return set;
}

std::string ThreatSourceLine(const fs::path& sample, std::string_view name) {
  if (!IsUsableName(common::Trim(name))) {
    throw SourceError(std::string(kNameRule));
  }
  if (common::HasControlCharacter(common::Trim(name))) {
    throw SourceError("a control character is not allowed in a threat name: \"" +
                      common::EscapedField(common::Trim(name)) + "\"");
  }
  const std::string digest = common::FileDigest(sample);
  if (digest == common::kUnreadableDigest) {
    throw SourceError("cannot read " + sample.string());
  }
  return digest + "," + std::string(common::Trim(name));
}

}  // namespace pexa::sigtool
