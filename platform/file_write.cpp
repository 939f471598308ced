#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <system_error>

#include "platform/file_read.h"

namespace pexa::platform {

namespace {

// A name beside `file` that no other writer picks: the file's name, ".tmp." and random letters, as
// mkostemp makes them. Being unguessable only spares retries; O_EXCL is what keeps a planted file or
// link at the name from being used.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& file, unsigned attempt,
                                          std::string_view tag) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 12> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Without randomness the name is merely predictable; the exclusive create still keeps it safe.
    const std::array<unsigned long, 3> seed = {static_cast<unsigned long>(::getpid()),
                                               static_cast<unsigned long>(::time(nullptr)), attempt};
    for (std::size_t i = 0; i < random.size(); ++i) {
      random[i] = static_cast<unsigned char>(seed[i / 4] >> (i % 4 * 8));
    }
  }
  std::string suffix(tag);
  for (const unsigned char byte : random) {
    suffix += kLetters[byte % kLetters.size()];
  }
  std::filesystem::path name = file;
  name += suffix;
  return name;
}

// Creates a new temporary file beside `file`; never opens an existing file or follows a link.
UniqueFd CreateTemporaryBeside(const std::filesystem::path& file, mode_t mode,
                               std::filesystem::path& temporary, std::string_view tag = ".tmp.") {
  constexpr unsigned kAttempts = 100;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    temporary = TemporaryNameBeside(file, attempt, tag);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Valid() || errno != EEXIST) {
      return fd;
    }
  }
  return {};
}

// Gives the new file the old one's owner, group and mode. Only root may give a file away: anyone else
// keeps the file as their own, as a plain rewrite would.
int TakeOverOwnerAndMode(int fd, const struct stat& old) {
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      errno != EPERM) {
    return errno;
  }
  // After the change of owner, which clears the set-id bits.
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

int ReplaceFile(const std::filesystem::path& file, std::string_view content) {
  // The file as it stands, not what a link there points at. A new file is made with the usual mode
  // (less the umask); a replacement starts private and takes the old file's mode before it is renamed,
  // so its content is never readable by more users than the old file's was.
  struct stat old {};
  const bool replacing = ::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::filesystem::path temporary;
  UniqueFd fd = CreateTemporaryBeside(file, replacing ? 0600 : 0644, temporary);
  if (!fd.Valid()) {
    return errno;
  }
  const auto fail = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return error;
  };
  if (const int error = WriteAll(fd.Get(), content.data(), content.size()); error != 0) {
    return fail(error);
  }
  if (replacing) {
    if (const int error = TakeOverOwnerAndMode(fd.Get(), old); error != 0) {
      return fail(error);
    }
  }
  if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0 ||
      ::rename(temporary.c_str(), file.c_str()) != 0) {
    return fail(errno);
  }
  return 0;
}

PendingFile PendingFile::Create(const std::filesystem::path& file, std::string_view tag, unsigned mode,
                                int& error) {
  PendingFile pending;
  pending.file_ = file;
  pending.fd_ = CreateTemporaryBeside(file, static_cast<mode_t>(mode), pending.temporary_, tag);
  error = pending.fd_.Valid() ? 0 : errno;
  return pending;
}

PendingFile::~PendingFile() {
  if (!committed_ && fd_.Valid()) {
    ::unlink(temporary_.c_str());
  }
}

int PendingFile::Append(std::string_view bytes) {
  return WriteAll(fd_.Get(), bytes.data(), bytes.size());
}

int PendingFile::Commit() {
  if (::fsync(fd_.Get()) != 0 || ::close(fd_.Release()) != 0 ||
      ::rename(temporary_.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  committed_ = true;
  return 0;
}

std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, int& error,
                                        std::string_view prefix) {
  // mkdtemp creates the folder with mode 0700 under a fresh random name, or fails.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = errno;
    return {};
  }
  error = 0;
  return pattern;
}

UniqueFd CreateNewFile(const FileAt& file, unsigned mode, int& error) {
  // O_EXCL with O_NOFOLLOW: a file or a link already at the name (planted by whoever may write the
  // folder) fails the create instead of being written through.
  UniqueFd fd(::openat(file.folderFd < 0 ? AT_FDCWD : file.folderFd, file.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

UniqueFd CreateOrTruncate(const std::filesystem::path& file, int& error) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

UniqueFd OpenFolder(const std::filesystem::path& folder, int& error) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

void StartWriteBack(int fd) {
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void RemoveQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  UniqueFd fd(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    return errno;
  }
  struct stat old {};
  if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (const int error = TakeOverOwnerAndMode(fd.Get(), old); error != 0) {
      return error;
    }
  }
  if (::fsync(fd.Get()) != 0 || ::rename(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  return 0;
}
namespace {

int FolderOf(const FileAt& file) {
  return file.folderFd < 0 ? AT_FDCWD : file.folderFd;
}

}  // namespace

int RemoveEntry(const FileAt& file) {
  return ::unlinkat(FolderOf(file), file.name.c_str(), 0) == 0 ? 0 : errno;
}

int RenameEntry(const FileAt& from, const FileAt& to) {
  return ::renameat(FolderOf(from), from.name.c_str(), FolderOf(to), to.name.c_str()) == 0 ? 0 : errno;
}

int CopyFileTo(int from, int to, std::uint64_t limit) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  for (std::uint64_t offset = 0;;) {
    const long got = ReadUpToAt(from, offset, block.get(), kBlock);
    if (got < 0) {
      return static_cast<int>(-got);
    }
    if (got == 0) {
      break;
    }
    offset += static_cast<std::uint64_t>(got);
    if (offset > limit) {
      return EFBIG;
    }
    if (const int error = WriteAll(to, block.get(), static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
  }
  return ::fsync(to) == 0 ? 0 : errno;
}

}  // namespace pexa::platform
