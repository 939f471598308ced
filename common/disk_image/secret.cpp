#include "common/disk_image/secret.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pexa::disk_image {

namespace {

// More than any password holds; reserved once so the bytes never move.
constexpr std::size_t kCapacity = 4096;
// More than the recovery key file Windows saves (about 1.5 KiB of UTF-16).
constexpr std::size_t kLargestFile = std::size_t{64} * 1024;

}  // namespace

Secret::Secret(std::string_view text) {
  bytes_.reserve(std::max(kCapacity, text.size()));
  bytes_.assign(text.begin(), text.end());
}

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

Secret::~Secret() {
  Wipe();
}

void Secret::Wipe() {
  if (bytes_.capacity() > 0) {
    explicit_bzero(bytes_.data(), bytes_.capacity());
  }
  bytes_.clear();
}

void Secret::Append(char c) {
  if (bytes_.capacity() == 0) {
    bytes_.reserve(kCapacity);
  }
  if (bytes_.size() == bytes_.capacity()) {
    // Growing would leave a copy in freed memory: move by hand and wipe the old storage.
    std::vector<char> larger;
    larger.reserve(bytes_.capacity() * 2);
    larger.assign(bytes_.begin(), bytes_.end());
    Wipe();
    bytes_ = std::move(larger);
  }
  bytes_.push_back(c);
}

void Secret::TrimLine() {
  std::size_t end = bytes_.size();
  while (end > 0 && (bytes_[end - 1] == '\n' || bytes_[end - 1] == '\r')) {
    --end;
  }
  const std::size_t begin = View().starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (begin > end) {
    end = begin;
  }
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
            bytes_.begin() + static_cast<std::ptrdiff_t>(end), bytes_.begin());
  const std::size_t kept = end - begin;
  if (kept < bytes_.size()) {
    explicit_bzero(bytes_.data() + kept, bytes_.size() - kept);
  }
  bytes_.resize(kept);
}

common::Result<Secret> ReadSecretFile(const std::filesystem::path& file, SecretRead what) {
  // Opened without blocking, so that a FIFO nobody writes to reads as empty instead of waiting for
  // ever; then blocking again, so that a pipe someone does write to (`--password-file <(...)`) is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return common::Error{error == ENOENT ? common::ErrorKind::NotFound : common::ErrorKind::Unreadable,
                         file.string() + ": " + strerror(error)};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Secret secret;
  char buffer[256];
  bool lineEnded = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      explicit_bzero(buffer, sizeof buffer);
      ::close(fd);
      return common::Error{common::ErrorKind::Unreadable, file.string() + ": " + strerror(error)};
    }
    if (got == 0) {
      break;
    }
    for (ssize_t i = 0; i < got && !lineEnded; ++i) {
      const std::size_t largest = what == SecretRead::FirstLine ? kCapacity : kLargestFile;
      if (buffer[i] == '\n' && what == SecretRead::FirstLine) {
        lineEnded = true;
      } else if (secret.View().size() >= largest) {
        explicit_bzero(buffer, sizeof buffer);
        ::close(fd);
        return common::Error{common::ErrorKind::Damaged,
                             file.string() + ": it is longer than a key or password file can be"};
      } else {
        secret.Append(buffer[i]);
      }
    }
    if (lineEnded) {
      break;
    }
  }
  explicit_bzero(buffer, sizeof buffer);
  ::close(fd);
  if (what == SecretRead::FirstLine) {
    secret.TrimLine();
  }
  return secret;
}

}  // namespace pexa::disk_image
