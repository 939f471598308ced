#include "common/disk_image/bitlocker_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pexa::disk_image {

namespace {

constexpr int kBlocks = 8;
constexpr int kBlockDigits = 6;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text with UTF-16's zero bytes dropped: the digits and dashes of a recovery password are ASCII, and
// Windows saves its recovery key file in UTF-16.
Secret Narrowed(std::string_view text) {
  Secret narrow;
  for (const char c : text) {
    if (c != '\0') {
      narrow.Append(c);
    }
  }
  return narrow;
}

// The 48 digits of the first recovery password in `text` (eight blocks of six, joined by dashes or
// written together), or nothing.
Secret FindDigits(std::string_view text) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1]))) {
      continue;
    }
    Secret digits;
    std::size_t at = start;
    for (int block = 0; block < kBlocks; ++block) {
      if (block > 0 && at < text.size() && text[at] == '-') {
        ++at;
      }
      for (int d = 0; d < kBlockDigits && at < text.size() && IsDigit(text[at]); ++d, ++at) {
        digits.Append(text[at]);
      }
      if (digits.View().size() != (static_cast<std::size_t>(block) + 1) * kBlockDigits) {
        break;
      }
    }
    if (digits.View().size() == static_cast<std::size_t>(kBlocks) * kBlockDigits &&
        (at == text.size() || !IsDigit(text[at]))) {
      return digits;
    }
  }
  return {};
}

common::Error Refused(const std::filesystem::path& file, const std::string& why) {
  return common::Error{common::ErrorKind::Refused, file.string() + ": " + why};
}

}  // namespace

common::Result<Secret> CanonicalRecoveryPassword(std::string_view text) {
  const Secret narrow = Narrowed(text);
  const Secret digits = FindDigits(narrow.View());
  if (digits.Empty()) {
    return common::Error{common::ErrorKind::Refused,
                         "holds no BitLocker recovery password (48 digits in eight blocks of six)"};
  }
  Secret canonical;
  for (int block = 0; block < kBlocks; ++block) {
    const std::string_view six =
        digits.View().substr(static_cast<std::size_t>(block) * kBlockDigits, kBlockDigits);
    // BitLocker makes each block eleven times a 16-bit number: a block that is not cannot be a typo'd
    // key, so say which one is wrong.
    unsigned value = 0;
    for (const char c : six) {
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value % 11 != 0 || value / 11 > 0xFFFF) {
      return common::Error{common::ErrorKind::Refused, "the recovery password's block " +
                                                           std::to_string(block + 1) +
                                                           " is not one BitLocker makes (mistyped?)"};
    }
    if (block > 0) {
      canonical.Append('-');
    }
    for (const char c : six) {
      canonical.Append(c);
    }
  }
  return canonical;
}

common::Result<BitLockerKey> RecoveryKeyFromFile(const std::filesystem::path& file) {
  auto text = ReadSecretFile(file, SecretRead::WholeFile);
  if (!text) {
    return text.Failure();
  }
  auto canonical = CanonicalRecoveryPassword(text->View());
  if (!canonical) {
    return Refused(file, canonical.Failure().text);
  }
  return BitLockerKey{KeyKind::RecoveryPassword, std::move(*canonical), {}};
}

common::Result<BitLockerKey> PasswordFromFile(const std::filesystem::path& file) {
  auto password = ReadSecretFile(file, SecretRead::FirstLine);
  if (!password) {
    return password.Failure();
  }
  if (password->Empty()) {
    return Refused(file, "its first line is empty, and a BitLocker password is not");
  }
  return BitLockerKey{KeyKind::Password, std::move(*password), {}};
}

common::Result<BitLockerKey> StartupKeyFromFile(const std::filesystem::path& file) {
  // libbde reads the key by its name later: only a regular file, which that read cannot hang on (a
  // FIFO) or read without end (a device). Opened without blocking for the same reason.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return common::Error{error == ENOENT ? common::ErrorKind::NotFound : common::ErrorKind::Unreadable,
                         file.string() + ": " + std::strerror(error)};
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) {
    return Refused(file, "a startup key is a .BEK file, and this is not a regular file");
  }
  return BitLockerKey{KeyKind::StartupKey, {}, file};
}

}  // namespace pexa::disk_image
