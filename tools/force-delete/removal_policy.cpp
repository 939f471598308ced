#include "tools/force-delete/removal_policy.h"

#include <algorithm>
#include <array>

#include "platform/mount_table.h"
#include "platform/native_path.h"

namespace pexa::forcedelete {
namespace {

namespace fs = std::filesystem;

// The folders of the installed system: nothing in them is a scan's to remove, whoever owns it.
constexpr std::array<std::string_view, 17> kSystemFolders{
    "/bin", "/boot", "/dev", "/efi",  "/etc", "/lib", "/lib32", "/lib64", "/libx32",
    "/opt", "/proc", "/run", "/sbin", "/srv", "/sys", "/usr",   "/var"};

// Below a system folder, where the desktop mounts the users' removable drives.
constexpr std::string_view kMountedMedia = "/run/media";

// Whether `path` is `folder` or lies below it, name by name (both absolute and normal).
bool AtOrBelow(const fs::path& path, const fs::path& folder) {
  return platform::RelativeBelow(path, folder).has_value();
}

bool IsNormalAbsolute(const fs::path& path) {
  if (!path.is_absolute() || !path.has_filename()) {
    return false;
  }
  bool first = true;
  for (const fs::path& name : path) {
    if (first) {
      first = false;  // the root "/"
      continue;
    }
    if (name.empty() || name == "." || name == "..") {
      return false;
    }
  }
  return path.string().find("//") == std::string::npos;
}

}  // namespace

std::optional<std::vector<AgreedFile>> AgreedFilesOf(std::span<const std::string> arguments) {
  if (arguments.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<AgreedFile> files;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const fs::path native = arguments[i + 1];
    if (arguments[i].empty() || !IsNormalAbsolute(native)) {
      return std::nullopt;
    }
    files.push_back({arguments[i], native});
  }
  return files;
}

const AgreedFile* FindAgreed(std::span<const AgreedFile> agreed, std::string_view windowsPath) {
  const auto found = std::find_if(agreed.begin(), agreed.end(), [windowsPath](const AgreedFile& file) {
    return file.windows == windowsPath;
  });
  return found == agreed.end() ? nullptr : &*found;
}

bool IsWindowsFileSystem(const platform::MountEntry& mount,
                         const std::function<std::string(std::string_view)>& bootSectorOf) {
  const std::string_view fsType = mount.fsType;
  const std::string_view source = mount.source;
  if (fsType == "ntfs" || fsType == "ntfs3" || fsType == "vfat" || fsType == "msdos" || fsType == "exfat") {
    return true;
  }
  // A FUSE mount names no file system: ntfs-3g gives its own name as the source when it has no device,
  // else the device or image file it reads, which then holds the file system. Whatever a user's own
  // FUSE mount claims, a removal there goes to that user's own program, never to a file of anyone else.
  if (fsType != "fuse" && fsType != "fuseblk" && fsType != "fuse.ntfs-3g") {
    return false;
  }
  // Only root's own FUSE mounts: a user's names its source as the user likes, and root would open it.
  if (mount.fuseOwner != 0) {
    return false;
  }
  if (source == "ntfs-3g") {
    return true;
  }
  const std::string found = bootSectorOf ? bootSectorOf(source) : std::string();
  return found == "NTFS" || found == "EXFAT";
}

std::optional<std::string> WhyNotRemovable(const fs::path& native, const platform::EntryBeneath& entry,
                                           const Machine& machine) {
  for (const std::string_view folder : kSystemFolders) {
    if (AtOrBelow(native, fs::path(folder)) && !AtOrBelow(native, fs::path(kMountedMedia))) {
      return "a file of the installed system (" + std::string(folder) + ")";
    }
  }
  for (const fs::path& home : machine.otherHomes) {
    if (AtOrBelow(native, home)) {
      return "a file in another user's home (" + home.string() + ")";
    }
  }
  const auto mount = platform::MountOfDevice(machine.mountInfo, entry.identity.device);
  const bool windows = mount && IsWindowsFileSystem(*mount, machine.bootSectorOf);
  // A Windows file system shows its files as the mount's owner: root's, or the user's the desktop
  // mounted it for. Another user's drive (their USB stick in /media/THEM) is theirs to clean.
  if (entry.owner == machine.servedUser || (windows && entry.owner == 0)) {
    return std::nullopt;
  }
  return windows ? "a file on another user's drive"
                 : "neither on a Windows file system nor the user's own file";
}

}  // namespace pexa::forcedelete
