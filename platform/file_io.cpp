#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace pexa::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

UniqueFd OpenSharedRead(const std::filesystem::path& file) {
  return UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

std::string ReadFirstBytes(const std::filesystem::path& file, std::size_t count) {
  const UniqueFd fd = OpenSharedRead(file);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (fd.Valid() && got < count) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

int ReadWholeFile(const std::filesystem::path& file, std::string& content) {
  const UniqueFd fd = OpenSharedRead(file);
  if (!fd.Valid()) {
    return errno;
  }
  // Read straight into a block of the file's size; a file that grows meanwhile still reads whole.
  struct stat st {};
  content.assign(::fstat(fd.Get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0,
                 '\0');
  std::size_t length = 0;
  while (true) {
    if (length == content.size()) {
      content.resize(std::max<std::size_t>(65536, content.size() * 2));
    }
    const ssize_t n = ::read(fd.Get(), content.data() + length, content.size() - length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      content.resize(length);
      return 0;
    }
    length += static_cast<std::size_t>(n);
  }
}

int ReadBlocks(const std::filesystem::path& file,
               const std::function<bool(const unsigned char* data, std::size_t size)>& consume) {
  const UniqueFd fd = OpenSharedRead(file);
  if (!fd.Valid()) {
    return errno;
  }
  thread_local std::array<unsigned char, 256 * 1024> buffer;
  while (true) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (!consume(buffer.data(), static_cast<std::size_t>(n)) || n == 0) {
      return 0;
    }
  }
}

namespace {

// A name beside `file` that no other writer picks: the file's name, ".tmp." and random letters, as
// mkostemp makes them. Being unguessable only spares retries; O_EXCL is what keeps a planted file or
// link at the name from being used.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& file, unsigned attempt) {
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
  std::string suffix = ".tmp.";
  for (const unsigned char byte : random) {
    suffix += kLetters[byte % kLetters.size()];
  }
  std::filesystem::path name = file;
  name += suffix;
  return name;
}

// Creates a new temporary file beside `file`; never opens an existing file or follows a link.
UniqueFd CreateTemporaryBeside(const std::filesystem::path& file, mode_t mode,
                               std::filesystem::path& temporary) {
  constexpr unsigned kAttempts = 100;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    temporary = TemporaryNameBeside(file, attempt);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Valid() || errno != EEXIST) {
      return fd;
    }
  }
  return UniqueFd();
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
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.Get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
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

FileKind KindOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return FileKind::Missing;
  }
  return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

std::string SystemErrorText(int error) {
  return std::generic_category().message(error);
}

}  // namespace pexa::platform
