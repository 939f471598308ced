#pragma once
// The shell's special folders (CSIDL) of the Windows installation that the drive map shows: found on
// the first drive from C: that holds a Windows folder, for one user profile under Users (or Documents
// and Settings). Each folder has a few candidate places, newer layout first; the first that exists wins.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive_map.h"

namespace pexa::platform {

namespace csidl {
inline constexpr int kDesktop = 0x00;
inline constexpr int kPrograms = 0x02;
inline constexpr int kPersonal = 0x05;
inline constexpr int kFavorites = 0x06;
inline constexpr int kStartup = 0x07;
inline constexpr int kRecent = 0x08;
inline constexpr int kSendTo = 0x09;
inline constexpr int kStartMenu = 0x0B;
inline constexpr int kMyMusic = 0x0D;
inline constexpr int kNetHood = 0x13;
inline constexpr int kFonts = 0x14;
inline constexpr int kTemplates = 0x15;
inline constexpr int kCommonStartMenu = 0x16;
inline constexpr int kCommonPrograms = 0x17;
inline constexpr int kCommonStartup = 0x18;
inline constexpr int kCommonDesktopDirectory = 0x19;
inline constexpr int kAppData = 0x1A;
inline constexpr int kPrintHood = 0x1B;
inline constexpr int kLocalAppData = 0x1C;
inline constexpr int kCommonFavorites = 0x1F;
inline constexpr int kInternetCache = 0x20;
inline constexpr int kCookies = 0x21;
inline constexpr int kHistory = 0x22;
inline constexpr int kCommonAppData = 0x23;
inline constexpr int kWindows = 0x24;
inline constexpr int kSystem = 0x25;
inline constexpr int kProgramFiles = 0x26;
inline constexpr int kMyPictures = 0x27;
inline constexpr int kProfile = 0x28;
inline constexpr int kProgramFilesCommon = 0x2B;
inline constexpr int kCommonTemplates = 0x2D;
inline constexpr int kCommonDocuments = 0x2E;
inline constexpr int kCommonMusic = 0x35;
inline constexpr int kCommonPictures = 0x36;
inline constexpr int kCommonVideo = 0x37;
inline constexpr int kResources = 0x38;
}  // namespace csidl

// The folders of the drives the special folders are looked for on: the drive map's, or those of another
// set of drives (the file systems of a disk image).
struct FolderSource {
  std::vector<char> letters;  // the drives, A to Z
  // A folder's Windows form spelt as on its drive, when it exists and is a folder.
  std::function<std::optional<std::string>(const std::string& windowsPath)> find;
  // The names of the folders in a folder that exists.
  std::function<std::vector<std::string>(const std::string& windowsPath)> subfolders;
};

class SpecialFolders {
 public:
  // `userName` picks the profile; when empty (or without a profile folder) the only profile is taken.
  SpecialFolders(const DriveMap& drives, const std::string& userName);
  SpecialFolders(FolderSource folders, const std::string& userName);

  // For the user of this process: $PEXA_WINUSER, else the login name.
  static SpecialFolders ForCurrentUser(const DriveMap& drives);

  // The folder in Windows form, spelt as on disk, no trailing backslash; empty when it cannot be found.
  [[nodiscard]] std::string Folder(int csidl) const;

  // The temporary folder without its trailing backslash; empty when there is none.
  [[nodiscard]] std::string TempFolder() const;

 private:
  [[nodiscard]] std::string FirstExisting(std::initializer_list<std::string> candidates) const;

  FolderSource folders_;
  std::string drive_;    // "C:"
  std::string windows_;  // "C:\Windows"
  std::string profile_;  // "C:\Users\Demo"
};

}  // namespace pexa::platform
