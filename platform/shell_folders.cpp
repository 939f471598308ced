#include "platform/shell_folders.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

// Accepts a path only when it resolves to a directory, so a plain file that happens to bear the
// folder's name counts as missing and the caller tries its next candidate.
std::optional<ResolvedPath> ResolveFolder(const DriveMap& drives, const std::string& path) {
  std::optional<ResolvedPath> resolved = drives.Resolve(path);
  if (resolved && KindOf(resolved->native) != FileKind::Directory) {
    return std::nullopt;
  }
  return resolved;
}

FolderSource FoldersOf(const DriveMap& drives) {
  return {drives.Letters(),
          [&drives](const std::string& path) -> std::optional<std::string> {
            if (auto folder = ResolveFolder(drives, path)) {
              return std::move(folder->windows);
            }
            return std::nullopt;
          },
          [&drives](const std::string& path) {
            std::vector<std::string> names;
            if (auto folder = drives.ToNative(path)) {
              ListDirectory(*folder, [&](const DirEntry& entry) {
                if (entry.isDirectory && entry.name != "." && entry.name != "..") {
                  names.push_back(entry.name);
                }
                return true;
              });
            }
            return names;
          }};
}

// Folders of a Users folder that are not somebody's profile.
bool IsSharedProfileName(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kShared{"Public", "Default", "Default User", "All Users",
                                                           "desktop.ini"};
  // Case is ignored because Windows names are case-insensitive: a folder listed as "PUBLIC" is
  // still the shared one.
  return std::any_of(kShared.begin(), kShared.end(),
                     [&](std::string_view shared) { return EqualsIgnoreAsciiCase(shared, name); });
}

std::string FindProfile(const FolderSource& folders, const std::string& drive, const std::string& userName) {
  for (const char* profiles : {"\\Users", "\\Documents and Settings"}) {
    const std::optional<std::string> folder = folders.find(drive + profiles);
    if (!folder) {
      continue;
    }
    if (!userName.empty()) {
      if (auto own = folders.find(*folder + "\\" + userName)) {
        return *own;
      }
    }
    std::vector<std::string> found = folders.subfolders(*folder);
    std::erase_if(found, IsSharedProfileName);
    if (found.size() == 1) {
      return *folder + "\\" + found.front();
    }
  }
  return {};
}

}  // namespace

SpecialFolders::SpecialFolders(const DriveMap& drives, const std::string& userName)
    : SpecialFolders(FoldersOf(drives), userName) {}

SpecialFolders::SpecialFolders(FolderSource folders, const std::string& userName)
    : folders_(std::move(folders)) {
  for (const char letter : folders_.letters) {
    if (letter < 'C') {
      continue;
    }
    const std::string drive{letter, ':'};
    if (auto windows = folders_.find(drive + "\\Windows")) {
      drive_ = drive;
      windows_ = *windows;
      profile_ = FindProfile(folders_, drive_, userName);
      return;
    }
  }
}

SpecialFolders SpecialFolders::ForCurrentUser(const DriveMap& drives) {
  return {drives, Environment("PEXA_WINUSER").value_or(LoginName())};
}

std::string SpecialFolders::FirstExisting(std::initializer_list<std::string> candidates) const {
  for (const std::string& candidate : candidates) {
    // A candidate built on a folder that was not found starts with "\" and names nothing.
    if (candidate.empty() || candidate.front() == '\\') {
      continue;
    }
    if (auto folder = folders_.find(candidate)) {
      return *folder;
    }
  }
  return {};
}

std::string SpecialFolders::Folder(int id) const {
  if (drive_.empty()) {
    return {};
  }
  const std::string& p = profile_;
  const std::string& w = windows_;
  const std::string& d = drive_;
  // Without a profile this starts with a backslash, as does each candidate built on p, so
  // FirstExisting() passes over them all. The bases below start with the drive and still work.
  const std::string r = p + "\\AppData\\Roaming\\Microsoft\\Windows";
  const std::string au = d + "\\Documents and Settings\\All Users";
  const std::string pd = d + "\\ProgramData\\Microsoft\\Windows";
  const std::string pub = d + "\\Users\\Public";
  switch (id) {
    case csidl::kDesktop:
      return FirstExisting({p + "\\Desktop"});
    case csidl::kPrograms:
      return FirstExisting({r + "\\Start Menu\\Programs", p + "\\Start Menu\\Programs"});
    case csidl::kPersonal:
      return FirstExisting({p + "\\Documents", p + "\\My Documents"});
    case csidl::kFavorites:
      return FirstExisting({p + "\\Favorites"});
    case csidl::kStartup:
      return FirstExisting({r + "\\Start Menu\\Programs\\Startup", p + "\\Start Menu\\Programs\\Startup"});
    case csidl::kRecent:
      return FirstExisting({r + "\\Recent", p + "\\Recent"});
    case csidl::kSendTo:
      return FirstExisting({r + "\\SendTo", p + "\\SendTo"});
    case csidl::kNetHood:
      return FirstExisting({r + "\\Network Shortcuts", p + "\\NetHood"});
    case csidl::kTemplates:
      return FirstExisting({r + "\\Templates", p + "\\Templates"});
    case csidl::kInternetCache:
      return FirstExisting({p + "\\AppData\\Local\\Microsoft\\Windows\\INetCache",
                            p + "\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files",
                            p + "\\Local Settings\\Temporary Internet Files"});
    case csidl::kCookies:
      return FirstExisting(
          {p + "\\AppData\\Local\\Microsoft\\Windows\\INetCookies", r + "\\Cookies", p + "\\Cookies"});
    case csidl::kHistory:
      return FirstExisting(
          {p + "\\AppData\\Local\\Microsoft\\Windows\\History", p + "\\Local Settings\\History"});
    case csidl::kStartMenu:
      return FirstExisting({r + "\\Start Menu", p + "\\Start Menu"});
    case csidl::kMyMusic:
      return FirstExisting({p + "\\Music", p + "\\My Documents\\My Music"});
    case csidl::kAppData:
      return FirstExisting({p + "\\AppData\\Roaming", p + "\\Application Data"});
    case csidl::kPrintHood:
      return FirstExisting({r + "\\Printer Shortcuts", p + "\\PrintHood"});
    case csidl::kLocalAppData:
      return FirstExisting({p + "\\AppData\\Local", p + "\\Local Settings\\Application Data"});
    case csidl::kMyPictures:
      return FirstExisting({p + "\\Pictures", p + "\\My Documents\\My Pictures"});
    case csidl::kProfile:
      // Settled in the constructor and not looked up again; empty when no profile was found.
      return p;
    case csidl::kCommonStartMenu:
      return FirstExisting({pd + "\\Start Menu", au + "\\Start Menu"});
    case csidl::kCommonPrograms:
      return FirstExisting({pd + "\\Start Menu\\Programs", au + "\\Start Menu\\Programs"});
    case csidl::kCommonStartup:
      return FirstExisting({pd + "\\Start Menu\\Programs\\Startup", au + "\\Start Menu\\Programs\\Startup"});
    case csidl::kCommonDesktopDirectory:
      return FirstExisting({pub + "\\Desktop", au + "\\Desktop"});
    case csidl::kCommonAppData:
      return FirstExisting({d + "\\ProgramData", au + "\\Application Data"});
    case csidl::kCommonMusic:
      return FirstExisting({pub + "\\Music", au + "\\Documents\\My Music"});
    case csidl::kCommonPictures:
      return FirstExisting({pub + "\\Pictures", au + "\\Documents\\My Pictures"});
    case csidl::kCommonVideo:
      return FirstExisting({pub + "\\Videos", au + "\\Documents\\My Videos"});
    case csidl::kCommonFavorites:
      return FirstExisting({pub + "\\Favorites", au + "\\Favorites"});
    case csidl::kCommonTemplates:
      return FirstExisting({pd + "\\Templates", au + "\\Templates"});
    case csidl::kCommonDocuments:
      return FirstExisting({pub + "\\Documents", au + "\\Documents"});
    case csidl::kWindows:
      return w;
    case csidl::kSystem:
      // Even a single candidate goes through FirstExisting(), which checks that it exists and
      // gives the resolved spelling.
      return FirstExisting({w + "\\system32"});
    case csidl::kProgramFiles:
      return FirstExisting({d + "\\Program Files"});
    case csidl::kProgramFilesCommon:
      return FirstExisting({d + "\\Program Files\\Common Files"});
    case csidl::kResources:
      return FirstExisting({w + "\\Resources"});
    case csidl::kFonts:
      return FirstExisting({w + "\\Fonts"});
    // An unknown id gives the same empty result as a folder that does not exist.
    default:
      return {};
  }
}

// The Windows folder's own Temp comes last, so it serves when there is no profile: the first three
// candidates then start with a backslash and are skipped.
std::string SpecialFolders::TempFolder() const {
  if (drive_.empty()) {
    return {};
  }
  const std::string& p = profile_;
  // A Wine prefix keeps the profile's temporary folder directly in the profile.
  return FirstExisting(
      {p + "\\AppData\\Local\\Temp", p + "\\Temp", p + "\\Local Settings\\Temp", windows_ + "\\Temp"});
}

}  // namespace pexa::platform
