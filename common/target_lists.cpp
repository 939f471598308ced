/*
 * Writes the lists of folders a scan walks or remembers, and answers two questions about them.
 * Folder names from a user or from a token pass through WriteFolderList, which sets entries with
 * control characters aside before the rest reach the file and hands them back to the caller. The
 * drive list of a Full scan holds letters the code makes itself, so it is written directly. No
 * state is kept between calls, and the lists live in path.ls and path1.ls alone.
 */
#include "common/target_lists.h"

#include <algorithm>
#include <array>

#include "common/text_file.h"
#include "platform/text_case.h"
#include "platform/windows_path.h"

namespace pexa::common {

std::vector<std::string> ReadCustomFolders(const std::filesystem::path& programDir) {
  std::vector<std::string> folders = ReadTextLines(programDir / kCustomFolderFile);
  // Folder names are the user's, in any language: "C:\Données" and "C:\DONNÉES" are one folder.
  struct Entry {
    // The comparison key; only the spelling in `folder` is returned.
    std::string folded;
    std::string folder;
  };
  std::vector<Entry> entries;
  entries.reserve(folders.size());
  for (std::string& folder : folders) {
    // Braces evaluate their items from left to right, so the key is folded before the name is
    // moved away. Swapping the two would fold a moved-from string.
    entries.push_back({platform::FoldCase(folder), std::move(folder)});
  }
  // A stable sort keeps equal entries in file order, so the first of them is the one that stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.folded < b.folded; });
  // std::unique drops only neighbours that are equal, which is why the sort has to come first.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.folded == b.folded; }),
                entries.end());
  folders.clear();
  for (Entry& entry : entries) {
    folders.push_back(std::move(entry.folder));
  }
  return folders;
}

bool HasWindowsFolder(const FolderTable& folders) {
  return !ExpandToken(folders, "W").empty();
}

namespace {

std::vector<LeftOutEntry> WriteFolderList(const std::filesystem::path& programDir, const char* list,
                                          std::vector<std::string> folders) {
  // This must come before the write: WriteTextLines throws on a line break, so one bad name would
  // otherwise stop the whole list.
  std::vector<LeftOutEntry> leftOut = TakeEntriesWithControlCharacters(list, folders);
  WriteTextLines(programDir / list, folders);
  return leftOut;
}

}  // namespace

std::vector<LeftOutEntry> WriteCustomFolders(const std::filesystem::path& programDir,
                                             std::vector<std::string> folders) {
  return WriteFolderList(programDir, kCustomFolderFile, std::move(folders));
}

std::vector<LeftOutEntry> WriteQuickTargets(const std::filesystem::path& programDir,
                                            const FolderTable& folders) {
  return WriteFolderList(programDir, kTargetListFile, {ExpandToken(folders, "W")});
}

void WriteFullTargets(const std::filesystem::path& programDir, const platform::DriveMap& drives) {
  std::vector<std::string> targets;
  // The drives come out in letter order, so A: precedes C: when both qualify.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const platform::DriveType type = drives.TypeOf(letter);
    if (type == platform::DriveType::Removable || type == platform::DriveType::Fixed) {
      // The braces make a string of two characters, "C:" for 'C'. Parentheses would mean a count,
      // giving 67 colons.
      targets.push_back(std::string{letter, ':'});
    }
  }
  WriteTextLines(programDir / kTargetListFile, targets);
}

std::vector<LeftOutEntry> WriteModeTargets(ScanMode mode, const std::filesystem::path& programDir,
                                           const FolderTable& folders, const platform::DriveMap& drives) {
  switch (mode) {
    case ScanMode::Quick:
      return WriteQuickTargets(programDir, folders);
    case ScanMode::Full:
      WriteFullTargets(programDir, drives);  // drive letters only
      return {};
    case ScanMode::Custom:
      return {};
  }
  return {};
}

std::vector<LeftOutEntry> WriteScanTargets(const std::filesystem::path& programDir,
                                           std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    // One backslash at most goes: "C:\" becomes "C:", while "C:\Tools" stays as it is.
    if (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
  }
  return WriteFolderList(programDir, kTargetListFile, std::move(folders));
}

std::vector<LeftOutEntry> WriteCustomTargets(const std::filesystem::path& programDir) {
  // Duplicates go before the backslashes, so C:\ and C: in path1.ls give two equal lines.
  return WriteScanTargets(programDir, ReadCustomFolders(programDir));
}

// Compares whole names, so a first target below the Windows folder does not count as that folder.
// Later targets are not looked at.
bool FirstTargetIsSystem(const std::vector<std::string>& targets, const FolderTable& folders) {
  if (targets.empty()) {
    return false;
  }
  const std::string first = platform::AsciiUpper(targets.front());
  static constexpr std::array<const char*, 3> kSystemTokens{"P", "S", "W"};
  return std::any_of(kSystemTokens.begin(), kSystemTokens.end(), [&](const char* token) {
    return first == platform::AsciiUpper(ExpandToken(folders, token));
  });
}

}  // namespace pexa::common
