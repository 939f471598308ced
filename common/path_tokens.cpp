/*
 * Turns short tokens into folder paths by position: a token's row in the table here is also the
 * index of its folder in a FolderTable. BuildFolderTable resolves the rows once, and ExpandToken
 * then reads that result without asking for the folders again. SplitText stands apart and only
 * cuts a text into fields.
 */
#include "common/path_tokens.h"

#include <array>

namespace pexa::common {
namespace {

namespace csidl = platform::csidl;

struct Token {
  std::string_view name;
  int csidl;  // -1: the temporary folder
};

// The row order is tied to the header's positions: "W" has to stay at row 30 and "T" at row 36.
constexpr std::array<Token, kFolderTableSize> kTokens{{
    {"AD", csidl::kDesktop},
    {"AMP", csidl::kPrograms},
    {"ADOC", csidl::kPersonal},
    {"AFAV", csidl::kFavorites},
    {"AMPS", csidl::kStartup},
    {"AR", csidl::kRecent},
    {"ASD", csidl::kSendTo},
    {"AN", csidl::kNetHood},
    {"ATL", csidl::kTemplates},
    {"AT", csidl::kInternetCache},
    {"AC", csidl::kCookies},
    {"AH", csidl::kHistory},
    {"AM", csidl::kStartMenu},
    {"ADM", csidl::kMyMusic},
    {"AA", csidl::kAppData},
    {"AP", csidl::kPrintHood},
    {"ALA", csidl::kLocalAppData},
    {"ADP", csidl::kMyPictures},
    {"A", csidl::kProfile},
    {"UM", csidl::kCommonStartMenu},
    {"UMP", csidl::kCommonPrograms},
    {"UMPS", csidl::kCommonStartup},
    {"UD", csidl::kCommonDesktopDirectory},
    {"UA", csidl::kCommonAppData},
    {"UDM", csidl::kCommonMusic},
    {"UDP", csidl::kCommonPictures},
    {"UDV", csidl::kCommonVideo},
    {"UFAV", csidl::kCommonFavorites},
    {"UT", csidl::kCommonTemplates},
    {"UDOC", csidl::kCommonDocuments},
    {"W", csidl::kWindows},
    {"S", csidl::kSystem},
    {"PF", csidl::kProgramFiles},
    {"PC", csidl::kProgramFilesCommon},
    {"WR", csidl::kResources},
    {"WF", csidl::kFonts},
    {"T", -1},
}};

}  // namespace

std::string GetSpecialFolder(const platform::SpecialFolders& folders, int csidl) {
  return folders.Folder(csidl);
}

FolderTable BuildFolderTable(const platform::SpecialFolders& folders) {
  FolderTable table;
  table.reserve(kFolderTableSize);
  // Stops before row 36, so its -1 is never looked up as a folder number; the temporary folder
  // then lands at exactly that index.
  for (std::size_t i = 0; i < kTempFolderPosition; ++i) {
    table.push_back(GetSpecialFolder(folders, kTokens.at(i).csidl));
  }
  table.push_back(folders.TempFolder());
  return table;
}

std::string ExpandToken(const FolderTable& table, std::string_view token) {
  for (std::size_t i = 0; i < kTokens.size(); ++i) {
    if (kTokens.at(i).name == token) {
      return i < table.size() ? table[i] : std::string();
    }
  }
  // "P" has no row: with C:\Windows at index 30 it gives "C:", and an unresolved folder gives an
  // empty text.
  if (token == "P" && kWindowsFolderPosition < table.size()) {
    return table[kWindowsFolderPosition].substr(0, 2);
  }
  return {};
}

// Empty fields are kept: "a;;b;" cut at ';' adds "a", "", "b" and "" behind whatever the target
// already holds.
void SplitText(std::string_view text, char separator, std::vector<std::string>& target) {
  if (text.empty()) {
    return;
  }
  std::size_t start = 0;
  for (std::size_t hit = text.find(separator); hit != std::string_view::npos;
       hit = text.find(separator, start)) {
    target.emplace_back(text.substr(start, hit - start));
    start = hit + 1;
  }
  target.emplace_back(text.substr(start));
}

}  // namespace pexa::common
