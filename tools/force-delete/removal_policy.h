#pragma once
// What the helper may remove as root, whoever asks: exactly the files it was started with (the
// administrator's consent covered those and no other), and of those only a file of Windows' own or of
// the user it serves. The helper decides this itself from the file it finds, never from its caller's
// word.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_beneath.h"
#include "platform/mount_table.h"

namespace pexa::forcedelete {

// One file the administrator agreed to remove: the Windows form the scanner asks for it by, and the
// native path the consent showed.
struct AgreedFile {
  std::string windows;
  std::filesystem::path native;
};

// The files of the helper's command line, given as pairs of a Windows-form path and a native path.
// Nothing when the arguments do not pair up or a native path is not absolute and normal (no "." or ".."
// step, no empty name): such a path would show the administrator something other than what goes.
std::optional<std::vector<AgreedFile>> AgreedFilesOf(std::span<const std::string> arguments);

// The agreed file a request names: the same Windows form, byte for byte; nothing when the consent did
// not cover it.
const AgreedFile* FindAgreed(std::span<const AgreedFile> agreed, std::string_view windowsPath);

// Whether a mount holds a file system Windows uses: ntfs, ntfs3, vfat, msdos, exfat; a FUSE mount (fuse,
// fuseblk) that root made, when it is ntfs-3g's by its source's name or its source (the image file or
// device it reads) starts with an NTFS or exFAT boot sector (`bootSectorOf` names the file system there,
// as platform::BootSectorFileSystem does).
bool IsWindowsFileSystem(const platform::MountEntry& mount,
                         const std::function<std::string(std::string_view)>& bootSectorOf);

// What the helper knows of the machine when it judges a file: the mount table, the user it serves
// (root when root started it) and the homes of every other account.
struct Machine {
  std::string mountInfo;
  unsigned servedUser = 0;
  std::vector<std::filesystem::path> otherHomes;
  std::function<std::string(std::string_view source)> bootSectorOf;
};

// Why the entry found at `native` may not be removed, or nothing when it may: never in a system folder
// (/etc, /usr, /boot, /efi, /var, /run but /run/media, and the other folders of the installed system) or
// another user's home; else it belongs to the served user, or lies on a Windows file system (the mount
// holding the entry itself) that shows it as root's.
std::optional<std::string> WhyNotRemovable(const std::filesystem::path& native,
                                           const platform::EntryBeneath& entry, const Machine& machine);

}  // namespace pexa::forcedelete
