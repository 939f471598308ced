#pragma once
// Path tokens: signature entries name a well-known Windows folder by a short token ("W", "S", "AA", …)
// and give the rest of the path relative to it, so one entry fits every machine and user. The folder
// table holds the 37 resolved folders behind the tokens.

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_folders.h"

namespace pexa::common {

inline constexpr std::size_t kFolderTableSize = 37;
inline constexpr std::size_t kTempFolderPosition = 36;
inline constexpr std::size_t kWindowsFolderPosition = 30;

// The 37 folders, in the order of the token table; an unresolved folder is an empty text.
using FolderTable = std::vector<std::string>;

// The folder for a CSIDL number, or an empty text when it cannot be resolved.
std::string GetSpecialFolder(const platform::SpecialFolders& folders, int csidl);

FolderTable BuildFolderTable(const platform::SpecialFolders& folders);

// The folder of a token, compared exactly (case included, nothing trimmed); "P" is the first two
// characters of the Windows folder; any other token gives the empty text.
std::string ExpandToken(const FolderTable& table, std::string_view token);

// Appends the fields of `text` separated by `separator`; an empty text appends nothing.
void SplitText(std::string_view text, char separator, std::vector<std::string>& target);

}  // namespace pexa::common
