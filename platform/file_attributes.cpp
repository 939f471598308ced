#include "platform/file_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace pexa::platform {
namespace {

// Wine keeps the DOS attributes it cannot map to permissions in this attribute, as Samba's hexadecimal
// text; of hidden and read-only it stores only hidden (0x2), read-only being the missing write bits.
constexpr const char* kDosAttributeName = "user.DOSATTRIB";
constexpr std::string_view kHiddenValue = "0x2";

constexpr int kProtectionFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

UniqueFd OpenForFlags(const std::filesystem::path& file) {
  return UniqueFd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// The flags are read and written as an int whatever the request's declared type says. The flags as
// they were when protection flags were cleared, so that they can be put back; nothing otherwise.
std::optional<int> ClearProtectionFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & kProtectionFlags) == 0) {
    return std::nullopt;
  }
  int cleared = flags & ~kProtectionFlags;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &cleared) != 0) {
    return std::nullopt;
  }
  return flags;
}

}  // namespace

UnlinkResult ForceUnlinkBeneath(const std::filesystem::path& root, std::span<const std::string> names,
                                std::optional<FileIdentity> expected) {
  return ForceUnlinkEntry(FindEntryBeneath(root, names, FolderLinks::Refuse), expected);
}

UnlinkResult ForceUnlinkEntry(const EntryBeneath& entry, std::optional<FileIdentity> expected) {
  switch (entry.status) {
    case EntryStatus::Found:
      break;
    case EntryStatus::Missing:
      return {UnlinkOutcome::Missing, entry.error};
    case EntryStatus::Ambiguous:
      return {UnlinkOutcome::Ambiguous, entry.error};
    case EntryStatus::LinkOnTheWay:
      return {UnlinkOutcome::LinkOnTheWay, entry.error};
    case EntryStatus::Failed:
      return {UnlinkOutcome::Failed, entry.error};
  }
  if (entry.isDirectory) {
    return {UnlinkOutcome::Directory, EISDIR};
  }
  if (expected && *expected != entry.identity) {
    return {UnlinkOutcome::NotTheFile, 0};
  }
  const int folder = entry.folder.Get();
  const char* name = entry.name.c_str();
  // Only a regular file is opened: opening a device node or a pipe could have effects of its own.
  UniqueFd fd;
  std::optional<int> protection;
  if (entry.isRegular) {
    fd = UniqueFd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.Valid() && ::fstat(fd.Get(), &opened) == 0 &&
        FileIdentity{static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)} ==
            entry.identity) {
      protection = ClearProtectionFlags(fd.Get());
    }
  }
  // The folder is held open, so the name goes from the folder where it was checked, whatever happens
  // to the path above it. Someone who may write this folder could still swap the name in the moment
  // before the unlink; what goes then is a name in their own folder, never one elsewhere. Without
  // AT_REMOVEDIR this never removes a directory, even one swapped in since the test.
  if (::unlinkat(folder, name, 0) != 0) {
    const int error = errno;
    // A file that stays keeps its protection (a folder above may be protected too).
    if (protection) {
      ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &*protection);
    }
    return {error == ENOENT ? UnlinkOutcome::Missing : UnlinkOutcome::Failed, error};
  }
  return {UnlinkOutcome::Removed, 0};
}

bool SupportsInodeFlags(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  int flags = 0;
  return fd.Valid() && ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) == 0;
}

bool SetImmutable(const std::filesystem::path& file, bool immutable) {
  const UniqueFd fd = OpenForFlags(file);
  int flags = 0;
  if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
    return false;
  }
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

UniqueFd MakeFolderIn(const UniqueFd& folder, const std::string& name) {
  if (!folder.Valid() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  if (::mkdirat(folder.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    return {};
  }
  // Whatever stands there now is opened only if it is a real folder.
  return UniqueFd(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd MakeFolderBeneath(const std::filesystem::path& root, std::span<const std::string> names) {
  if (names.empty()) {
    errno = EINVAL;
    return {};
  }
  UniqueFd parent;
  if (names.size() == 1) {
    parent = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  } else {
    const EntryBeneath entry = FindEntryBeneath(root, names.first(names.size() - 1), FolderLinks::Refuse);
    if (entry.status != EntryStatus::Found || !entry.isDirectory) {
      errno = entry.error != 0 ? entry.error : ENOTDIR;
      return {};
    }
    parent = UniqueFd(
        ::openat(entry.folder.Get(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return MakeFolderIn(parent, names.back());
}

bool SetHiddenReadOnly(const UniqueFd& file) {
  struct stat st {};
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0) {
    return false;
  }
  ::fsetxattr(file.Get(), kDosAttributeName, kHiddenValue.data(), kHiddenValue.size(), 0);
  return ::fchmod(file.Get(), st.st_mode & 07555) == 0;
}

bool SetHiddenReadOnly(const std::filesystem::path& path) {
  return SetHiddenReadOnly(
      UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
}

bool IsHidden(const std::filesystem::path& path) {
  char value[16] = {};
  const ssize_t n = ::lgetxattr(path.c_str(), kDosAttributeName, value, sizeof value - 1);
  if (n <= 2) {
    return false;
  }
  // Samba's text form: a hexadecimal number with the hidden bit 0x2.
  const unsigned long attributes = std::strtoul(value, nullptr, 16);
  return (attributes & 0x2U) != 0;
}

bool SupportsHiddenAttribute(const std::filesystem::path& path) {
  char value[16];
  return ::lgetxattr(path.c_str(), kDosAttributeName, value, sizeof value) >= 0 || errno == ENODATA;
}

namespace {

// The first four bytes of an extended attribute of the entry itself, little-endian, as ntfs-3g keeps its
// NTFS fields. No *at form of lgetxattr: the folder's descriptor is named through /proc, which leads to
// the folder itself whatever the length of its path; the entry's own name is the last component, not
// followed.
std::optional<std::uint32_t> LittleEndianAttribute(const FileAt& entry, const char* attribute) {
  const std::string path = entry.folderFd >= 0
                               ? "/proc/self/fd/" + std::to_string(entry.folderFd) + "/" + entry.name.string()
                               : entry.name.string();
  std::array<unsigned char, std::size_t{16} * 1024> data{};
  const ssize_t n = ::lgetxattr(path.c_str(), attribute, data.data(), data.size());
  if (n < 4) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8U |
         static_cast<std::uint32_t>(data[2]) << 16U | static_cast<std::uint32_t>(data[3]) << 24U;
}

}  // namespace

std::optional<std::uint32_t> NtfsReparseTag(const FileAt& entry) {
  return LittleEndianAttribute(entry, "system.ntfs_reparse_data");
}

std::optional<std::uint32_t> NtfsFileAttributes(const FileAt& entry) {
  return LittleEndianAttribute(entry, "system.ntfs_attrib");
}

}  // namespace pexa::platform
