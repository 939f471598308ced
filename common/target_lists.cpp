#include "common/target_lists.h"

#include <algorithm>
#include <array>

#include "common/text_file.h"
#include "platform/windows_path.h"

namespace pexa {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

std::vector<std::string> ReadCustomFolders(const std::filesystem::path& programDir) {
  std::vector<std::string> folders = ReadTextLines(programDir / kCustomFolderFile);
  // A stable sort keeps equal entries in file order, so the first of them is the one that stays.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const std::string& a, const std::string& b) {
                              return platform::EqualsIgnoreAsciiCase(a, b);
                            }),
                folders.end());
  return folders;
}

void WriteQuickTargets(const std::filesystem::path& programDir, const FolderTable& folders) {
  WriteTextLines(programDir / kTargetListFile, {ExpandToken(folders, "W")});
}

void WriteFullTargets(const std::filesystem::path& programDir, const platform::DriveMap& drives) {
  std::vector<std::string> targets;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const platform::DriveType type = drives.TypeOf(letter);
    if (type == platform::DriveType::Removable || type == platform::DriveType::Fixed) {
      targets.push_back(std::string{letter, ':'});
    }
  }
  WriteTextLines(programDir / kTargetListFile, targets);
}

void WriteScanTargets(const std::filesystem::path& programDir, std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    if (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
  }
  WriteTextLines(programDir / kTargetListFile, folders);
}

void WriteCustomTargets(const std::filesystem::path& programDir) {
  // Duplicates go before the backslashes, so C:\ and C: in path1.ls give two equal lines.
  WriteScanTargets(programDir, ReadCustomFolders(programDir));
}

bool FirstTargetIsSystem(const std::filesystem::path& programDir, const FolderTable& folders) {
  const std::vector<std::string> targets = ReadTextLines(programDir / kTargetListFile);
  if (targets.empty()) {
    return false;
  }
  const std::string first = platform::AsciiUpper(targets.front());
  static constexpr std::array<const char*, 3> kSystemTokens{"P", "S", "W"};
  return std::any_of(kSystemTokens.begin(), kSystemTokens.end(), [&](const char* token) {
    return first == platform::AsciiUpper(ExpandToken(folders, token));
  });
}

}  // namespace pexa
