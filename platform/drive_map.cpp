/*
 * Maps drive letters to native folders and translates paths both ways. A map comes from a
 * description, a dosdevices folder, given letters or the mount table, with ForProgram choosing
 * among all but the given letters. The state is one optional folder per letter, index 0 for A to
 * 25 for Z. Windows paths go through Mapped, which splits them and finds the drive; Walk then
 * matches each name to the disk for ToNative and Resolve. Native paths go the other way by the
 * deepest drive folder that holds them.
 */
#include "platform/drive_map.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include "platform/directory.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a dangling link counts as existing. Any error, such as a folder
// that may not be searched, counts as missing.
bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that is `name` ignoring case as Windows does, or nothing. Names only: a stat of every
// entry would make each lookup in a large folder cost as much as listing it with sizes.
std::optional<std::string> FindIgnoringCase(const fs::path& folder, std::string_view name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    // Of two names that differ only in case, such as "Users" and "USERS", the one the file system
    // lists first wins.
    if (candidate != "." && candidate != ".." && EqualsIgnoringCase(candidate, name)) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

// The number of path components, the root counting as one: "/" gives 1 and "/mnt/c" gives 3.
// Comparing these tells which of two nested drive folders is the inner one.
std::size_t Depth(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

}  // namespace

// The sources are tried from the most explicit to the least. PEXA_DRIVES replaces the whole
// search, but a description that does not parse is passed over and the search goes on.
DriveMap DriveMap::ForProgram(const fs::path& programDir) {
  if (auto described = Environment("PEXA_DRIVES")) {
    if (auto map = FromDescription(*described)) {
      return std::move(*map);
    }
  }
  std::vector<fs::path> candidates;
  if (auto dir = Environment("PEXA_DOSDEVICES")) {
    candidates.emplace_back(*dir);
  }
  candidates.push_back(programDir / "dosdevices");
  if (auto prefix = Environment("WINEPREFIX")) {
    candidates.push_back(fs::path(*prefix) / "dosdevices");
  }
  if (auto home = Environment("HOME")) {
    candidates.push_back(fs::path(*home) / ".wine" / "dosdevices");
  }
  std::error_code ec;
  // The first candidate that is a folder decides, even if it maps no letter; later ones are not
  // merged in. The mounts are used only when no candidate is a folder.
  for (const fs::path& folder : candidates) {
    if (fs::is_directory(folder, ec)) {
      return FromDosDevices(folder);
    }
  }
  return FromMounts(ReadMountInfo());
}

bool DriveMap::SystemMount(const fs::path& mountPoint) {
  static const std::array<fs::path, 6> kSystem{"/boot", "/efi", "/proc", "/sys", "/dev", "/run"};
  // The root is tested by itself: it lies below none of the listed folders, and listing it would
  // make every mount a system one.
  if (mountPoint == "/") {
    return true;
  }
  // Must come before the list, which holds /run: a disk at /run/media/user/disk is the user's,
  // while a mount at /run/lock is the system's.
  if (RelativeBelow(mountPoint, "/run/media")) {
    return false;
  }
  return std::any_of(kSystem.begin(), kSystem.end(),
                     [&](const fs::path& folder) { return RelativeBelow(mountPoint, folder).has_value(); });
}

// Gives letters from C: on to the mounts of Windows file systems, in the order of the mount table
// except that the first one with a Windows folder becomes C:.
DriveMap DriveMap::FromMounts(std::string_view mountInfo) {
  static constexpr std::array<std::string_view, 7> kWindowsKinds{"ntfs", "ntfs3", "fuseblk", "fuse",
                                                                 "vfat", "msdos", "exfat"};
  std::vector<fs::path> found;
  for (const MountEntry& mount : ParseMounts(mountInfo)) {
    const fs::path point(mount.mountPoint);
    const bool windowsKind =
        std::find(kWindowsKinds.begin(), kWindowsKinds.end(), mount.fsType) != kWindowsKinds.end();
    // A mount point mounted over again names the later mount: one drive.
    if (windowsKind && !SystemMount(point) && std::find(found.begin(), found.end(), point) == found.end()) {
      found.push_back(point);
    }
  }
  const auto holdsWindows = [](const fs::path& root) {
    const std::optional<std::string> name = FindIgnoringCase(root, "Windows");
    return name && KindOf(root / *name) == FileKind::Directory;
  };
  if (const auto windows = std::find_if(found.begin(), found.end(), holdsWindows); windows != found.end()) {
    // Moves that one drive to the front and keeps the order of the others: with Windows on the
    // third of A, B, W, D, the result is W, A, B, D.
    std::rotate(found.begin(), windows, windows + 1);
  }
  DriveMap map = RootOnly();
  map.madeFromMounts_ = true;
  // Index 2 is C. The loop ends before Z, which RootOnly has given to "/", so 23 drives get the
  // letters C to Y and further ones get none.
  for (std::size_t i = 0; i < found.size() && 'C' + i < 'Z'; ++i) {
    map.targets_.at(2 + i) = found[i];
  }
  return map;
}

// One bad letter or relative folder rejects the whole list. A letter given twice keeps its last
// folder, and a given Z replaces the root.
std::optional<DriveMap> DriveMap::FromLetters(const std::vector<std::pair<char, fs::path>>& letters) {
  DriveMap map = RootOnly();
  for (const auto& [given, folder] : letters) {
    const char letter = AsciiUpper(given);
    if (letter < 'A' || letter > 'Z' || !folder.is_absolute()) {
      return std::nullopt;
    }
    map.targets_.at(static_cast<std::size_t>(letter - 'A')) = folder.lexically_normal();
  }
  return map;
}

// Writes one line per mapped letter, such as "C=/mnt/c", in the form FromDescription reads.
// Letters returns mapped letters only, so Target has a value here.
std::string DriveMap::Described() const {
  std::string text;
  for (const char letter : Letters()) {
    text += letter;
    text += '=';
    text += Target(letter)->string();
    text += '\n';
  }
  return text;
}

// Starts from an empty map, not from RootOnly, so Z is mapped only if the text says so. An empty
// text gives a map without drives; one malformed line, an empty one included, gives nothing.
std::optional<DriveMap> DriveMap::FromDescription(std::string_view text) {
  DriveMap map;
  while (!text.empty()) {
    // Both limits allow for a last line without a newline: for "C=/a" the end is 4, and 4
    // characters are removed rather than 5.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const char letter = line.empty() ? '\0' : AsciiUpper(line[0]);
    // The length is tested first, which keeps the reads of line[1] and line[2] inside the line.
    // The shortest line accepted is "C=/".
    if (line.size() < 3 || letter < 'A' || letter > 'Z' || line[1] != '=' || line[2] != '/') {
      return std::nullopt;
    }
    map.targets_.at(static_cast<std::size_t>(letter - 'A')) = fs::path(line.substr(2));
  }
  return map;
}

DriveMap DriveMap::FromDosDevices(const fs::path& folder) {
  DriveMap map;
  ListDirectory(folder, [&](const DirEntry& entry) {
    const std::string& name = entry.nativeName;
    // ListDirectory follows links, so a link "c:" to a folder passes as a directory. The length
    // leaves out names such as "c::", which Wine uses for raw devices.
    if (name.size() == 2 && name[1] == ':' && entry.isDirectory) {
      const char letter = AsciiUpper(name[0]);
      if (letter >= 'A' && letter <= 'Z') {
        std::error_code ec;
        // The link is resolved here, so the map holds the real folder, and a native path that is
        // already real can be matched against it as text.
        fs::path target = fs::canonical(folder / name, ec);
        if (!ec) {
          map.targets_.at(static_cast<std::size_t>(letter - 'A')) = std::move(target);
        }
      }
    }
    return true;
  });
  return map;
}

// The smallest map, with "/" as Z:. FromMounts and FromLetters build on it, so native paths
// outside the other drives still have a Windows form.
DriveMap DriveMap::RootOnly() {
  DriveMap map;
  map.targets_.at('Z' - 'A') = fs::path("/");
  return map;
}

std::vector<char> DriveMap::Letters() const {
  std::vector<char> letters;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targets_.at(i)) {
      letters.push_back(static_cast<char>('A' + i));
    }
  }
  return letters;
}

// Takes the letter in either case: 'c' and 'C' both read index 2. A character that is no letter
// and a letter without a drive both give nothing.
std::optional<fs::path> DriveMap::Target(char letter) const {
  letter = AsciiUpper(letter);
  if (letter < 'A' || letter > 'Z') {
    return std::nullopt;
  }
  return targets_.at(static_cast<std::size_t>(letter - 'A'));
}

namespace {

// A Windows-form path split into its parts, with the folder its drive stands for; nothing when it is
// no such path or its drive is not mapped.
struct MappedPath {
  WindowsPathParts parts;
  fs::path root;
};

std::optional<MappedPath> Mapped(const DriveMap& drives, std::string_view windowsPath) {
  std::optional<WindowsPathParts> parts = SplitWindowsPath(windowsPath);
  if (!parts) {
    return std::nullopt;
  }
  std::optional<fs::path> root = drives.Target(parts->drive);
  if (!root) {
    return std::nullopt;
  }
  return MappedPath{std::move(*parts), std::move(*root)};
}

}  // namespace

std::optional<DriveMap::Walked> DriveMap::Walk(std::string_view windowsPath) const {
  const std::optional<MappedPath> mapped = Mapped(*this, windowsPath);
  if (!mapped) {
    return std::nullopt;
  }
  const WindowsPathParts& parts = mapped->parts;
  Walked walked{mapped->root, std::string{parts.drive, ':'}, true};
  for (const std::string& component : parts.components) {
    std::string name = WindowsNameToNative(component);
    // The name as written is tried first: it wins over one that differs in case, and a hit saves
    // listing the folder.
    if (walked.exists && !Exists(walked.native / name)) {
      if (auto onDisk = FindIgnoringCase(walked.native, name)) {
        name = std::move(*onDisk);
      } else {
        walked.exists = false;  // the rest cannot exist either: keep it as written
      }
    }
    walked.native /= name;
    walked.windows += '\\';
    walked.windows += NativeNameToWindows(name);
  }
  // A bare drive needs its backslash, as in "C:\"; "C:" alone would not name the root.
  if (parts.components.empty()) {
    walked.windows += '\\';
  }
  return walked;
}

// Works without asking the disk: the names stay as the caller wrote them, only turned into native
// form, and the drive's folder is kept apart from them.
std::optional<DrivePath> DriveMap::ToDrivePath(std::string_view windowsPath) const {
  std::optional<MappedPath> mapped = Mapped(*this, windowsPath);
  if (!mapped) {
    return std::nullopt;
  }
  DrivePath path{std::move(mapped->root), {}};
  for (const std::string& component : mapped->parts.components) {
    path.names.push_back(WindowsNameToNative(component));
  }
  return path;
}

// Gives a path for a file that does not exist yet too; Resolve is the one that insists on
// existence.
std::optional<fs::path> DriveMap::ToNative(std::string_view windowsPath) const {
  std::optional<Walked> walked = Walk(windowsPath);
  if (!walked) {
    return std::nullopt;
  }
  return std::move(walked->native);
}

std::optional<ResolvedPath> DriveMap::Resolve(std::string_view windowsPath) const {
  std::optional<Walked> walked = Walk(windowsPath);
  // Walk checks components only, so for a bare "C:\" it reports existence without a look at the
  // disk. KindOf covers that case.
  if (!walked || !walked->exists || KindOf(walked->native) == FileKind::Missing) {
    return std::nullopt;
  }
  return ResolvedPath{std::move(walked->native), std::move(walked->windows)};
}

std::optional<std::string> DriveMap::WindowsFormOf(const fs::path& absolute) const {
  std::optional<std::size_t> best;
  fs::path bestRest;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    // The deepest folder wins. With Z on "/" and C on "/mnt/c", "/mnt/c/Windows" lies on both, but
    // C has depth 3 against 1, so the result is "C:\Windows" and not "Z:\mnt\c\Windows". At equal
    // depth the earlier letter stays.
    if (!targets_.at(i) || (best && Depth(*targets_.at(i)) <= Depth(*targets_.at(*best)))) {
      continue;
    }
    if (std::optional<fs::path> rest = RelativeBelow(absolute, *targets_.at(i))) {
      best = i;
      bestRest = std::move(*rest);
    }
  }
  if (!best) {
    return std::nullopt;
  }
  std::string windows{static_cast<char>('A' + *best), ':'};
  for (const fs::path& component : bestRest) {
    windows += '\\';
    windows += NativeNameToWindows(component.string());
  }
  // Nothing left over means the path is the drive's folder itself, written with its backslash as
  // in Walk.
  if (bestRest.empty()) {
    windows += '\\';
  }
  return windows;
}

std::optional<std::string> DriveMap::ToWindows(const fs::path& native) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(native, ec).lexically_normal();
  if (std::optional<std::string> windows = WindowsFormOf(absolute)) {
    return windows;
  }
  // Only a path that lies on no drive as written has its links resolved: that asks the file system
  // about every component, and the paths handed in (a process's mappings) are mostly real ones already.
  return WindowsFormOf(fs::weakly_canonical(absolute, ec));
}

// Picks the deepest drive as WindowsFormOf does, but returns its folder and the native names below
// it. Links are not resolved here, so a path that reaches a drive only through a link is not
// matched to that drive.
std::optional<DrivePath> DriveMap::DriveHolding(const fs::path& native) const {
  std::error_code ec;
  const fs::path absolute = fs::absolute(native, ec).lexically_normal();
  std::optional<DrivePath> best;
  for (const std::optional<fs::path>& target : targets_) {
    if (!target || (best && Depth(*target) <= Depth(best->root))) {
      continue;
    }
    if (std::optional<fs::path> rest = RelativeBelow(absolute, *target)) {
      best = DrivePath{*target, {}};
      for (const fs::path& name : *rest) {
        // A trailing slash gives an empty component and the folder itself may show as "."; neither
        // is a name, so the drive's own folder yields an empty list.
        if (!name.empty() && name != ".") {
          best->names.push_back(name.string());
        }
      }
    }
  }
  return best;
}

// A letter without a drive is NoRootDir. The test for the root goes by the folder and not by the
// letter, so any letter mapped to "/" is Remote.
DriveType DriveMap::TypeOf(char letter) const {
  const std::optional<fs::path> target = Target(letter);
  if (!target) {
    return DriveType::NoRootDir;
  }
  // The host's root (Wine's Z:, the map of last resort) is the Linux system around the Windows drives,
  // not a Windows drive: like a network drive, a Full scan leaves it out.
  if (*target == "/") {
    return DriveType::Remote;
  }
  return DriveTypeOfFolder(*target);
}

}  // namespace pexa::platform
