#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
