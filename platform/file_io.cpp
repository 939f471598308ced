#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

int ReplaceFile(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    return errno;
  }
  const auto fail = [&temporary] {
    const int error = errno;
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
      return fail();
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0 ||
      ::rename(temporary.c_str(), file.c_str()) != 0) {
    return fail();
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
