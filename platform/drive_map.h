#pragma once
// The drive map: which native folder stands behind each Windows drive letter. It follows Wine's
// convention, a folder of symbolic links named "a:" … "z:". All Windows-form paths of the product are
// turned into native ones here, at the last moment, and back.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // The installation's map: the one given in $PEXA_DRIVES (see Described), else from the first of these
  // folders that exists: $PEXA_DOSDEVICES, the program directory's dosdevices/, $WINEPREFIX/dosdevices,
  // ~/.wine/dosdevices; else the one made from the mounted file systems (FromMounts).
  static DriveMap ForProgram(const std::filesystem::path& programDir);
  static DriveMap FromDosDevices(const std::filesystem::path& folder);
  static DriveMap RootOnly();

  // The host's own folders whose mounts are its own, never a Windows drive: the EFI system partition
  // (a FAT file system at /boot/efi or /efi), the kernel's file systems, and what lives below /run,
  // except the removable media the desktop mounts in /run/media.
  static bool SystemMount(const std::filesystem::path& mountPoint);
  // The map a dual-boot machine needs without a drive map folder: each mount of a file system Windows
  // uses (ntfs, ntfs3, fuseblk or fuse as ntfs-3g and guestmount mount them, vfat, msdos, exfat)
  // wherever it is mounted, but for the host's system mounts (SystemMount), in mount-table order; the
  // first holding a Windows folder is C:, the others follow from D:. Z: is the host's root, as in Wine.
  static DriveMap FromMounts(std::string_view mountInfo);
  // The map the user gave ("C" → /mnt/win, ...); Z: is the host's root unless given. Letters given twice
  // take the last folder. Nothing when a letter is no letter or a folder is not absolute.
  static std::optional<DriveMap> FromLetters(
      const std::vector<std::pair<char, std::filesystem::path>>& letters);

  // The map as $PEXA_DRIVES holds it, one "C=/native/folder" per line, so that a program the owner
  // starts (the force-delete helper) uses the same map; and back.
  [[nodiscard]] std::string Described() const;
  static std::optional<DriveMap> FromDescription(std::string_view text);

  // The mapped drive letters, A to Z.
  [[nodiscard]] std::vector<char> Letters() const;
  [[nodiscard]] std::optional<std::filesystem::path> Target(char letter) const;

  // The native path of a Windows-form path. Each component is matched as Wine does: the exact name
  // first, else the first entry of its folder that equals it ignoring case (Unicode simple case folding,
  // as NTFS compares names); components that do not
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

  // The drive whose folder holds a native path, taken as written (no link on it is resolved): the
  // deepest one when drives nest (C: under Z:), and the names below that folder. Nothing when no drive
  // holds it. Files of a drive are opened below this folder with OpenSharedReadBeneath.
  [[nodiscard]] std::optional<DrivePath> DriveHolding(const std::filesystem::path& native) const;

  // The drive type of a letter, as GetDriveType answers for its root; a drive mapped to the host's
  // root "/" counts as a network drive.
  [[nodiscard]] DriveType TypeOf(char letter) const;

  // Whether the map was made from the machine's mounts (FromMounts), not given by the user: only then
  // are the machine's partitions that no drive shows (BitLocker) part of what the user asked for.
  [[nodiscard]] bool MadeFromMounts() const { return madeFromMounts_; }

 private:
  struct Walked {
    std::filesystem::path native;
    std::string windows;
    bool exists;
  };
  [[nodiscard]] std::optional<Walked> Walk(std::string_view windowsPath) const;
  // The Windows form of an absolute, normal path as written, without asking the file system.
  [[nodiscard]] std::optional<std::string> WindowsFormOf(const std::filesystem::path& absolute) const;

  std::array<std::optional<std::filesystem::path>, 26> targets_;
  bool madeFromMounts_ = false;
};

}  // namespace pexa::platform
