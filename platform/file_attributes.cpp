#include "platform/file_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The flags are read and written as an int whatever the request's declared type says.
void ClearProtectionFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kProtectionFlags) != 0) {
    flags &= ~kProtectionFlags;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
}

}  // namespace

UnlinkResult ForceUnlink(const std::filesystem::path& file) {
  const std::filesystem::path name = file.filename();
  if (name.empty() || name == "." || name == "..") {
    return {UnlinkOutcome::Failed, EINVAL};
  }
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  const UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    return {errno == ENOENT ? UnlinkOutcome::Missing : UnlinkOutcome::Failed, errno};
  }
  struct stat st {};
  if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return {errno == ENOENT ? UnlinkOutcome::Missing : UnlinkOutcome::Failed, errno};
  }
  if (S_ISDIR(st.st_mode)) {
    return {UnlinkOutcome::Directory, EISDIR};
  }
  // Only a regular file is opened: opening a device node or a pipe could have effects of its own.
  if (S_ISREG(st.st_mode)) {
    const UniqueFd fd(
        ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.Valid() && ::fstat(fd.Get(), &opened) == 0 && opened.st_dev == st.st_dev &&
        opened.st_ino == st.st_ino) {
      ClearProtectionFlags(fd.Get());
    }
  }
  // Without AT_REMOVEDIR this never removes a directory, even one swapped in since the test above.
  if (::unlinkat(folder.Get(), name.c_str(), 0) != 0) {
    return {errno == ENOENT ? UnlinkOutcome::Missing : UnlinkOutcome::Failed, errno};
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

bool SetHiddenReadOnly(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    return false;
  }
  ::fsetxattr(fd.Get(), kDosAttributeName, kHiddenValue.data(), kHiddenValue.size(), 0);
  return ::fchmod(fd.Get(), st.st_mode & 07555) == 0;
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

}  // namespace pexa::platform
