/*
 * Answers questions about mounts from the text of the kernel's mountinfo, with help from sysfs and
 * a volume's own first bytes. Each lookup by path or device parses the text afresh and scans the
 * entries in listed order, so no state is kept between calls. For a folder's drive type, the path
 * is made canonical, matched to its mount, and then judged by file system type and source device.
 * A failed read shows up as an empty, false or unknown answer, not as an error code.
 */
#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/native_path.h"

namespace pexa::platform {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The escape needs three characters after the backslash, so i + 3 must still be an index of
    // the field. "\040" gives 4 << 3 = 32, a blank; a backslash without three octal digits is kept
    // as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(
            static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0')));
        // Moves to the last digit; the loop's own increment then steps past it.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) {
    fields.push_back(field);
  }
  return fields;
}

// Small system files (/proc, /sys); an unreadable one reads as empty.
std::string ReadSmallFile(const std::filesystem::path& file) {
  std::string content;
  return ReadWholeFile(file, content) == 0 ? content : std::string();
}

// "major:minor" as the kernel's device number (the glibc encoding stat uses); 0 when it is no such pair.
std::uint64_t DeviceNumber(const std::string& field) {
  unsigned major = 0;
  unsigned minor = 0;
  char end = 0;
  // The trailing %c catches leftovers: "8:1" converts two items and passes, while "8:1x" converts
  // three and is refused.
  if (std::sscanf(field.c_str(), "%u:%u%c", &major, &minor, &end) != 2) {
    return 0;
  }
  return makedev(major, minor);
}

// The "user_id=" super option of a FUSE mount: the user who mounted it; -1 for another file system.
long long FuseOwner(std::string_view fsType, const std::string& superOptions) {
  if (fsType != "fuse" && fsType != "fuseblk" && !fsType.starts_with("fuse.")) {
    return -1;
  }
  // Relies on the caller having put a comma at both ends of the options: the leading one keeps a
  // longer option name that ends in "user_id=" from matching, and the closing one lets the last
  // option pass the end check below. The 9 is the length of ",user_id=".
  const auto at = superOptions.find(",user_id=");
  if (at == std::string::npos) {
    return -1;
  }
  char* end = nullptr;
  const long long uid = std::strtoll(superOptions.c_str() + at + 9, &end, 10);
  return end != nullptr && *end == ',' ? uid : -1;
}

}  // namespace

std::vector<MountEntry> ParseMounts(std::string_view mountInfo) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(mountInfo)};
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    const std::vector<std::string> fields = Fields(line);
    // The number of optional fields varies, so the type and source are found by counting from the
    // dash. Splitting comes before unescaping, which keeps a mount point with an escaped blank in
    // one field.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash == fields.end() || std::distance(dash, fields.end()) < 3) {
      continue;
    }
    // With commas at both ends, ",ro," matches only a whole option: "ro,relatime" counts as
    // read-only, "errors=remount-ro" does not.
    const std::string options = "," + fields[5] + ",";
    const std::string superOptions = std::distance(dash, fields.end()) > 3 ? "," + *(dash + 3) + "," : ",";
    mounts.push_back({UnescapeMountField(fields[4]), *(dash + 1), UnescapeMountField(*(dash + 2)),
                      options.find(",ro,") != std::string::npos, DeviceNumber(fields[2]),
                      FuseOwner(*(dash + 1), superOptions)});
  }
  return mounts;
}

std::optional<MountEntry> MountOfDevice(std::string_view mountInfo, std::uint64_t device) {
  std::optional<MountEntry> found;
  for (MountEntry& entry : ParseMounts(mountInfo)) {
    // No stop at the first match: when a device is mounted in several places, the entry listed
    // last is returned.
    if (entry.device == device) {
      found = std::move(entry);
    }
  }
  return found;
}

std::string BootSectorFileSystem(std::string_view source) {
  // Looked at before it is opened for reading, as one object: opening a device of another kind could act.
  const UniqueFd looked(::open(std::string(source).c_str(), O_PATH | O_CLOEXEC));
  struct stat st {};
  if (!looked.Valid() || ::fstat(looked.Get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    return {};
  }
  // An O_PATH descriptor cannot be read from. Opening it again through /proc reaches the very
  // object that was checked, even if the name has come to mean another one since.
  const std::string reopen = "/proc/self/fd/" + std::to_string(looked.Get());
  const UniqueFd fd(::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::array<char, 11> head{};
  if (!fd.Valid() || ::pread(fd.Get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
    return {};
  }
  // The OEM name, eight bytes after the three of the jump instruction.
  const std::string_view name(head.data() + 3, 8);
  // The names are padded with blanks to the full eight bytes for the comparison, and cut at the
  // first blank for the result, as in "NTFS".
  for (const std::string_view known : {std::string_view("NTFS    "), std::string_view("EXFAT   ")}) {
    if (name == known) {
      return std::string(known.substr(0, known.find(' ')));
    }
  }
  return {};
}

std::string ReadMountInfo() {
  return ReadSmallFile("/proc/self/mountinfo");
}

std::optional<MountEntry> FindMount(std::string_view mountInfo, const std::filesystem::path& path) {
  std::optional<MountEntry> best;
  for (MountEntry& entry : ParseMounts(mountInfo)) {
    if (!RelativeBelow(path, entry.mountPoint)) {
      continue;
    }
    // Mount points that hold the same path lie one inside the other, so the longer is the deeper.
    // On equal length the later entry wins, since a later mount on the same point covers the
    // earlier one.
    if (!best || entry.mountPoint.size() >= best->mountPoint.size()) {
      best = std::move(entry);
    }
  }
  return best;
}

bool MountedReadOnly(const std::filesystem::path& folder) {
  struct statvfs fs {};
  return ::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

std::string_view DriveTypeName(DriveType type) {
  switch (type) {
    case DriveType::Removable:
      return "removable";
    case DriveType::Fixed:
      return "fixed";
    case DriveType::Remote:
      return "network";
    case DriveType::CdRom:
      return "CD-ROM";
    case DriveType::RamDisk:
      return "RAM disk";
    case DriveType::NoRootDir:
      return "no root folder";
    case DriveType::Unknown:
      break;
  }
  return "unknown";
}

DriveType ClassifyMount(std::string_view fsType, bool removableDevice) {
  static constexpr std::array<std::string_view, 2> kOptical{"iso9660", "udf"};
  static constexpr std::array<std::string_view, 9> kNetwork{"nfs",   "nfs4",       "cifs", "smb3", "smbfs",
                                                            "sshfs", "fuse.sshfs", "9p",   "afs"};
  static constexpr std::array<std::string_view, 2> kRam{"tmpfs", "ramfs"};
  const auto in = [&](const auto& set) { return std::find(set.begin(), set.end(), fsType) != set.end(); };
  // The file system type is asked first, so the removable flag counts only for types in none of
  // the lists: a "udf" volume on a removable device is still CdRom.
  if (in(kOptical)) {
    return DriveType::CdRom;
  }
  if (in(kNetwork)) {
    return DriveType::Remote;
  }
  if (in(kRam)) {
    return DriveType::RamDisk;
  }
  return removableDevice ? DriveType::Removable : DriveType::Fixed;
}

bool BlockDeviceRemovable(std::string_view source, const std::filesystem::path& sysClassBlock) {
  constexpr std::string_view kDev = "/dev/";
  if (source.substr(0, kDev.size()) != kDev) {
    return false;
  }
  std::error_code ec;
  // Entries of /sys/class/block are links into the device tree. Resolved, "sdb1" ends in
  // "sdb/sdb1", which makes the parent folder the whole disk; the parent of the unresolved link
  // would be the class folder.
  const std::filesystem::path device =
      std::filesystem::canonical(sysClassBlock / std::string(source.substr(kDev.size())), ec);
  if (ec) {
    return false;
  }
  // A partition has no flag of its own; its whole disk is the folder above it.
  for (const auto& folder : {device, device.parent_path()}) {
    const std::string flag = ReadSmallFile(folder / "removable");
    if (!flag.empty()) {
      return flag[0] == '1';
    }
  }
  return false;
}

DriveType DriveTypeOfFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Mount points are compared with the path as written, so links have to be resolved first, or the
  // folder would be matched to the mount holding the link.
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(real, ec)) {
    return DriveType::NoRootDir;
  }
  const std::optional<MountEntry> mount = FindMount(ReadMountInfo(), real);
  // Also the outcome when mountinfo cannot be read, as the empty text then yields no entries.
  if (!mount) {
    return DriveType::Unknown;
  }
  return ClassifyMount(mount->fsType, BlockDeviceRemovable(mount->source));
}

}  // namespace pexa::platform
