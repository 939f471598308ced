#include "platform/entry_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/text_case.h"
#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

EntryBeneath Failure(EntryStatus status, int error) {
  EntryBeneath entry;
  entry.status = status;
  entry.error = error;
  return entry;
}

// "." and ".." and anything holding a slash would not name one entry of the folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

struct NameMatch {
  EntryStatus status = EntryStatus::Failed;
  int error = 0;
  std::string name;
};

// The entry of `folder` that `name` stands for: the exact name, else the only one equal ignoring case.
NameMatch MatchName(int folder, const std::string& name, NameCase nameCase) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return {EntryStatus::Found, 0, name};
  }
  if (errno != ENOENT || nameCase == NameCase::Exact) {
    return {errno == ENOENT ? EntryStatus::Missing : EntryStatus::Failed, errno, {}};
  }
  // The listing needs a descriptor that can be read; the held one is a path only.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return {EntryStatus::Failed, errno, {}};
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
  if (!dir) {
    const int error = errno;
    UniqueFd owned(listing);
    return {EntryStatus::Failed, error, {}};
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate != "." && candidate != ".." && EqualsIgnoringCase(candidate, name)) {
      candidates.emplace_back(candidate);
    }
  }
  if (candidates.empty()) {
    return {EntryStatus::Missing, ENOENT, {}};
  }
  if (candidates.size() > 1) {
    return {EntryStatus::Ambiguous, ENOENT, {}};
  }
  return {EntryStatus::Found, 0, std::move(candidates.front())};
}

// openat2 below `root` with no link leading out; -1 with errno, ENOSYS where the kernel lacks it.
int OpenBelow(int root, const std::filesystem::path& below, int flags, LinksBeneath links) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve =
      RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links == LinksBeneath::None ? RESOLVE_NO_SYMLINKS : 0);
  return static_cast<int>(::syscall(SYS_openat2, root, below.c_str(), &how, sizeof how));
}

// The same, one name at a time, for kernels without openat2: a link anywhere on the way fails with
// ELOOP, whether or not it would have stayed inside.
int WalkBelow(int root, const std::filesystem::path& below, int flags) {
  UniqueFd folder = UniqueFd::Duplicate(root);
  std::vector<std::string> names;
  for (const std::filesystem::path& part : below) {
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!part.empty() && part != ".") {
      names.push_back(part.string());
    }
  }
  if (names.empty() || !folder.Valid()) {
    errno = names.empty() ? EISDIR : errno;
    return -1;
  }
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    UniqueFd next(::openat(folder.Get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      struct stat st {};
      if (::fstatat(folder.Get(), names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      return -1;
    }
    folder = std::move(next);
  }
  return ::openat(folder.Get(), names.back().c_str(), flags | O_NOFOLLOW);
}

int OpenBeneath(int root, const std::filesystem::path& below, int flags, LinksBeneath links) {
  const int fd = OpenBelow(root, below, flags, links);
  return fd >= 0 || errno != ENOSYS ? fd : WalkBelow(root, below, flags);
}

}  // namespace

UniqueFd OpenSharedReadBeneath(const std::filesystem::path& root, const std::filesystem::path& below,
                               LinksBeneath links, int* error, OpenedFile* opened) {
  const auto fail = [error, links](int failure) {
    // EXDEV: the walk would have left the folder; ELOOP: a link that may not be followed (a magic link,
    // any link where none is followed, or any link at all without openat2).
    if (failure == EXDEV || failure == ELOOP) {
      failure = links == LinksBeneath::None ? kLinkNotFollowed : kLinkLeadsOut;
    }
    if (error != nullptr) {
      *error = failure;
    }
    errno = failure > 0 ? failure : EINVAL;
    return UniqueFd();
  };
  if (below.is_absolute() || below.empty()) {
    return fail(below.empty() ? EISDIR : EXDEV);
  }
  const UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    return fail(errno);
  }
  // Looked at before it is opened for reading: opening a device can act, as OpenSharedRead says. The
  // file read must then be the one looked at.
  const UniqueFd looked(OpenBeneath(folder.Get(), below, O_PATH | O_CLOEXEC, links));
  struct stat first {};
  if (!looked.Valid() || ::fstat(looked.Get(), &first) != 0) {
    return fail(errno);
  }
  if (!S_ISREG(first.st_mode)) {
    return fail(S_ISDIR(first.st_mode) ? EISDIR : kNotRegularFile);
  }
  UniqueFd fd(OpenBeneath(folder.Get(), below, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, links));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    return fail(errno);
  }
  if (st.st_dev != first.st_dev || st.st_ino != first.st_ino || !S_ISREG(st.st_mode)) {
    return fail(kNotRegularFile);
  }
  if (opened != nullptr) {
    *opened = {static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
               static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  return fd;
}

std::optional<FileIdentity> IdentityOf(const FileAt& entry) {
  struct stat st {};
  const int folder = entry.folderFd >= 0 ? entry.folderFd : AT_FDCWD;
  if (::fstatat(folder, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return IdentityOfStat(st);
}

EntryBeneath FindEntryBeneath(const std::filesystem::path& root, std::span<const std::string> names,
                              FolderLinks links, NameCase nameCase) {
  if (names.empty()) {
    return Failure(EntryStatus::Failed, EINVAL);  // the root itself is no entry of a folder
  }
  UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    return Failure(errno == ENOENT ? EntryStatus::Missing : EntryStatus::Failed, errno);
  }
  const int noFollow = links == FolderLinks::Refuse ? O_NOFOLLOW : 0;
  std::vector<std::string> walked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!IsPlainName(names[i])) {
      return Failure(EntryStatus::Failed, EINVAL);
    }
    NameMatch match = MatchName(folder.Get(), names[i], nameCase);
    if (match.status != EntryStatus::Found) {
      return Failure(match.status, match.error);
    }
    struct stat st {};
    if (::fstatat(folder.Get(), match.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Failure(errno == ENOENT ? EntryStatus::Missing : EntryStatus::Failed, errno);
    }
    walked.push_back(match.name);
    if (i + 1 == names.size()) {
      EntryBeneath entry;
      entry.names = std::move(walked);
      entry.status = EntryStatus::Found;
      entry.folder = std::move(folder);
      entry.name = std::move(match.name);
      entry.identity = IdentityOfStat(st);
      entry.owner = st.st_uid;
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isRegular = S_ISREG(st.st_mode);
      return entry;
    }
    if (links == FolderLinks::Refuse && S_ISLNK(st.st_mode)) {
      return Failure(EntryStatus::LinkOnTheWay, ELOOP);
    }
    // O_NOFOLLOW closes the gap between the test above and this open: a link swapped in meanwhile
    // fails here (a path-only open of a link with O_DIRECTORY is not a directory).
    UniqueFd next(::openat(folder.Get(), match.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | noFollow));
    if (!next.Valid()) {
      const int error = errno;
      if (links == FolderLinks::Refuse &&
          ::fstatat(folder.Get(), match.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return Failure(EntryStatus::LinkOnTheWay, ELOOP);
      }
      // A file where a folder was named: nothing can stand below it.
      return Failure(error == ENOENT || error == ENOTDIR ? EntryStatus::Missing : EntryStatus::Failed, error);
    }
    folder = std::move(next);
  }
  return Failure(EntryStatus::Failed, EINVAL);  // not reached: the loop returns at the last name
}

}  // namespace pexa::platform
