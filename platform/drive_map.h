#pragma once
// The drive map: which native folder stands behind each Windows drive letter. It follows Wine's
// convention, a folder of symbolic links named "a:" … "z:". All Windows-form paths of the product are
// turned into native ones here, at the last moment, and back.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mount_table.h"

namespace pexa::platform {

// A Windows-form path that exists: the native path behind it and the Windows form spelt as on disk.
struct ResolvedPath {
  std::filesystem::path native;
  std::string windows;
};

// A Windows-form path as its drive's native folder and the native names below it, as written: not yet
// matched against the disk.
struct DrivePath {
  std::filesystem::path root;
  std::vector<std::string> names;
};

class DriveMap {
 public:
  // The installation's map, from the first of these folders that exists: $PEXA_DOSDEVICES, the
  // program directory's dosdevices/, $WINEPREFIX/dosdevices, ~/.wine/dosdevices; else Z: → /.
  static DriveMap ForProgram(const std::filesystem::path& programDir);
  static DriveMap FromDosDevices(const std::filesystem::path& folder);
  static DriveMap RootOnly();

  // The mapped drive letters, A to Z.
  [[nodiscard]] std::vector<char> Letters() const;
  [[nodiscard]] std::optional<std::filesystem::path> Target(char letter) const;

  // The native path of a Windows-form path. Each component is matched as Wine does: the exact name
  // first, else the first entry of its folder that equals it ignoring ASCII case; components that do not
  // exist are kept as written. Nothing for a path on no mapped drive.
  [[nodiscard]] std::optional<std::filesystem::path> ToNative(std::string_view windowsPath) const;

  // The drive's folder and the native names of the components; nothing for a path on no mapped drive.
  [[nodiscard]] std::optional<DrivePath> ToDrivePath(std::string_view windowsPath) const;

  // Like ToNative, for a path that must exist; the Windows form comes back spelt as on disk, with an
  // upper-case drive letter ("C:\" for a drive root).
  [[nodiscard]] std::optional<ResolvedPath> Resolve(std::string_view windowsPath) const;

  // The Windows form of a native path: the drive with the longest folder that holds it. Nothing when
  // no drive holds it.
  [[nodiscard]] std::optional<std::string> ToWindows(const std::filesystem::path& native) const;

  // The drive type of a letter, as GetDriveType answers for its root; a drive mapped to the host's
  // root "/" counts as a network drive.
  [[nodiscard]] DriveType TypeOf(char letter) const;

 private:
  struct Walked {
    std::filesystem::path native;
    std::string windows;
    bool exists;
  };
  [[nodiscard]] std::optional<Walked> Walk(std::string_view windowsPath) const;

  std::array<std::optional<std::filesystem::path>, 26> targets_;
};

}  // namespace pexa::platform
