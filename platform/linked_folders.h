#pragma once
// Folders of a Windows drive that are links to folders elsewhere on the host. Wine links the profile's
// Desktop, Documents, Downloads, Music, Pictures and Videos to the Linux home, so a program started from
// one of them is mapped from the home, which no drive but the host's root contains. Through the link it
// has the Windows path that Wine itself gives it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive_map.h"

namespace pexa::platform {

class LinkedFolders {
 public:
  LinkedFolders() = default;
  // Those of the Windows-form folders whose real folder lies outside the drive they are on.
  LinkedFolders(const DriveMap& drives, const std::vector<std::string>& windowsFolders);

  // The Windows form of a native path through the linked folder whose real folder holds it: of several,
  // the one with the longest real folder, and of equals the one given first. Nothing when none holds it,
  // or when the path passes below it through a hidden name (starting with "."): the home's hidden
  // folders hold the host's own settings and programs (Wine and its relatives among them), not what the
  // Windows user put on the Desktop or in Documents.
  [[nodiscard]] std::optional<std::string> ToWindows(const std::filesystem::path& native) const;

 private:
  struct Link {
    std::filesystem::path target;  // the real folder
    std::string windows;
  };
  std::vector<Link> links_;
};

}  // namespace pexa::platform
