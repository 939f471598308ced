#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "platform/memory.h"

namespace pexa::platform {

namespace {

// 0 for a regular file; else why it is not read.
int RegularFileError(const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    return 0;
  }
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

// Opens for reading the file held as `held` (an O_PATH descriptor) itself, never what its name leads to
// by now: Linux reopens a descriptor through its entry in /proc/self/fd.
UniqueFd ReopenForReading(int held) {
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  return UniqueFd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace

UniqueFd OpenSharedRead(const FileAt& file, int& error, OpenedFile* opened) {
  const int folder = file.folderFd < 0 ? AT_FDCWD : file.folderFd;
  // Anything but a regular file is refused before it is opened: opening a device can act (a watchdog
  // starts counting, a tape rewinds on close). The open itself is non-blocking, so a file replaced by a
  // FIFO meanwhile cannot hold it, and the type is checked again on what was opened.
  struct stat st {};
  int failure = 0;
  UniqueFd fd;
  if (file.listedRegular) {
    // Its folder listed a regular file here: opened without following a link, so one swapped in since
    // the listing cannot lead the open to a device (making a device node itself takes root).
    fd = UniqueFd(
        ::openat(folder, file.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  } else {
    // The entry is first held without being opened (O_PATH), its type read from that hold, and then
    // that very file opened: a link flipped after the check has nothing left to redirect.
    const UniqueFd held(::openat(folder, file.name.c_str(), O_PATH | O_CLOEXEC));
    if (!held.Valid() || ::fstat(held.Get(), &st) != 0) {
      failure = errno;
    } else if ((failure = RegularFileError(st)) == 0) {
      fd = ReopenForReading(held.Get());
    }
  }
  if (failure == 0) {
    if (!fd.Valid()) {
      failure = errno;
    } else {
      failure = ::fstat(fd.Get(), &st) == 0 ? RegularFileError(st) : errno;
    }
  }
  if (failure != 0) {
    fd = UniqueFd();
    error = failure;
    errno = failure > 0 ? failure : EINVAL;
  } else if (opened != nullptr) {
    *opened = {static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
               static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  return fd;
}

UniqueFd OpenListedFile(const FileAt& file, int* error) {
  if (!file.listedRegular) {
    int failure = 0;
    UniqueFd fd = OpenSharedRead(file, failure);
    if (!fd.Valid() && error != nullptr) {
      *error = failure;
    }
    return fd;
  }
  // Non-blocking and without following a link, so that an entry swapped since the listing can neither
  // hold the open (a FIFO) nor lead it to a device; what it is, is asked when it matters.
  UniqueFd fd(::openat(file.folderFd < 0 ? AT_FDCWD : file.folderFd, file.name.c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid() && error != nullptr) {
    *error = errno;
  }
  return fd;
}

std::optional<OpenedFile> DescribeOpened(int fd, int* error) {
  struct stat st {};
  const int failure = ::fstat(fd, &st) == 0 ? RegularFileError(st) : errno;
  if (failure != 0) {
    if (error != nullptr) {
      *error = failure;
    }
    return std::nullopt;
  }
  return OpenedFile{static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
                    static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<OpenedFile> Describe(const FileAt& file) {
  struct stat st {};
  if (::fstatat(file.folderFd < 0 ? AT_FDCWD : file.folderFd, file.name.c_str(), &st, 0) != 0) {
    return std::nullopt;
  }
  return OpenedFile{static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)),
                    static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> SizeOf(const FileAt& file) {
  struct stat st {};
  if (::fstatat(file.folderFd < 0 ? AT_FDCWD : file.folderFd, file.name.c_str(), &st, 0) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

namespace {

thread_local std::function<void()>
    readWaitWatcher;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): per thread

// One read(2) of a regular file, retried when a signal interrupts it; the byte count, or -errno. It
// first takes only what memory holds, so that a read that must wait for the disk is known (see
// WatchReadWaits); one that cannot tell (a file system that does not say) is taken to wait as well.
ssize_t ReadSome(int fd, void* data, std::size_t size) {
  iovec piece{data, size};
  while (true) {
    const ssize_t n = ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (n >= 0) {
      return n;
    }
    if (errno == EINTR) {
      continue;
    }
    if ((errno == EAGAIN || errno == EOPNOTSUPP) && readWaitWatcher) {
      readWaitWatcher();
    }
    break;  // the plain read waits, or gives the error
  }
  while (true) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      return n;
    }
    if (errno != EINTR) {
      return -errno;
    }
  }
}

}  // namespace

void WatchReadWaits(std::function<void()> watcher) {
  readWaitWatcher = std::move(watcher);
}

long ReadUpTo(int fd, unsigned char* data, std::size_t size) {
  return ReadAtLeast(fd, data, size, size);
}

long ReadAtLeast(int fd, unsigned char* data, std::size_t size, std::size_t enough) {
  std::size_t got = 0;
  while (got < std::min(enough, size)) {
    const ssize_t n = ReadSome(fd, data + got, size - got);
    if (n < 0) {
      return n;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

long ReadUpToAt(int fd, std::uint64_t offset, unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -errno;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

int ReadFirstBytes(const FileAt& file, std::size_t count, std::string& bytes) {
  int error = 0;
  const UniqueFd fd = OpenSharedRead(file, error);
  bytes.clear();
  if (!fd.Valid()) {
    return error;
  }
  bytes.resize(count);
  const long got = ReadUpTo(fd.Get(), reinterpret_cast<unsigned char*>(bytes.data()), count);
  if (got < 0) {
    bytes.clear();
    return static_cast<int>(-got);
  }
  bytes.resize(static_cast<std::size_t>(got));
  return 0;
}

namespace {

// Reads a file from its start to its end into a block that `resize(n)` makes n bytes long (keeping what
// it holds) and returns the start of; 0, or the error of the failure, which leaves the block empty.
template <class Resize>
int ReadToEndInto(int fd, std::uint64_t limit, Resize resize) {
  // Read straight into a block of the file's size; a file that grows meanwhile still reads whole, up
  // to the limit. Files of /proc say 0 and are read in blocks.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return errno;
  }
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size > limit) {
    return EFBIG;
  }
  auto capacity = static_cast<std::size_t>(size);
  char* data = resize(capacity);
  std::size_t length = 0;
  while (true) {
    if (length == capacity) {
      // One byte past the limit is enough to know the file is over it.
      const std::uint64_t grown = std::max<std::uint64_t>(65536, 2 * static_cast<std::uint64_t>(length));
      capacity = static_cast<std::size_t>(std::min(grown, limit) + 1);
      data = resize(capacity);
    }
    const ssize_t n = ReadSome(fd, data + length, capacity - length);
    if (n < 0) {
      resize(0);
      return static_cast<int>(-n);
    }
    if (n == 0) {
      resize(length);
      return 0;
    }
    length += static_cast<std::size_t>(n);
    if (length > limit) {
      resize(0);
      return EFBIG;
    }
  }
}

}  // namespace

int ReadWholeFile(const FileAt& file, std::string& content, std::uint64_t limit) {
  int error = 0;
  const UniqueFd fd = OpenSharedRead(file, error);
  content.clear();
  if (!fd.Valid()) {
    return error;
  }
  return ReadToEndInto(fd.Get(), limit, [&content](std::size_t size) {
    content.resize(size);
    return content.data();
  });
}

char* FileBytes::Resize(std::size_t size) {
  if (size > capacity_) {
    auto larger = std::make_unique_for_overwrite<char[]>(size);
    // Most of a large file's read time otherwise goes to page faults.
    AdviseHugePages(larger.get(), size);
    std::copy_n(data_.get(), size_, larger.get());
    data_ = std::move(larger);
    capacity_ = size;
  }
  size_ = size;
  return data_.get();
}

int ReadWholeFile(const FileAt& file, FileBytes& content, std::uint64_t limit) {
  int error = 0;
  const UniqueFd fd = OpenSharedRead(file, error);
  content.Resize(0);
  if (!fd.Valid()) {
    return error;
  }
  return ReadToEnd(fd.Get(), content, limit);
}

int ReadToEnd(int fd, FileBytes& content, std::uint64_t limit) {
  content.Resize(0);
  return ReadToEndInto(fd, limit, [&content](std::size_t size) { return content.Resize(size); });
}

int ReadBlocks(const FileAt& file,
               const std::function<bool(const unsigned char* data, std::size_t size)>& consume) {
  int error = 0;
  const UniqueFd fd = OpenSharedRead(file, error);
  if (!fd.Valid()) {
    return error;
  }
  return ReadBlocksFrom(fd.Get(), consume);
}

int ReadBlocksFrom(int fd, const std::function<bool(const unsigned char* data, std::size_t size)>& consume) {
  // On the heap, made when a thread first reads: a buffer in the thread's own storage would be cleared
  // at the start of every thread of the process, whether it ever reads or not.
  constexpr std::size_t kBlock = std::size_t{256} * 1024;
  thread_local const std::unique_ptr<unsigned char[]> buffer =
      std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  while (true) {
    const ssize_t n = ReadSome(fd, buffer.get(), kBlock);
    if (n < 0) {
      return static_cast<int>(-n);
    }
    if (!consume(buffer.get(), static_cast<std::size_t>(n)) || n == 0) {
      return 0;
    }
  }
}

bool IsRegularEntry(const FileAt& file) {
  struct stat st {};
  return ::fstatat(file.folderFd < 0 ? AT_FDCWD : file.folderFd, file.name.c_str(), &st,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

FileKind KindOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return FileKind::Missing;
  }
  return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}
}  // namespace pexa::platform
