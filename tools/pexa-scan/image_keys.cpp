/*
 * Gets the BitLocker keys of an image run, from files or from the terminal. ReadImageKeys reads
 * the named files in a fixed order and gives up at the first that fails. TerminalKeyPrompt reads
 * nothing itself: it returns a callback that asks for one partition's key each time it is called.
 * There the typed line passes from ReadLine into a Secret, which is moved into the key, while an
 * EchoOff keeps the terminal quiet around the read.
 */
#include "tools/pexa-scan/image_keys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "common/escaped_field.h"

namespace pexa::cli {

namespace {

// The terminal's echo off while a key is typed, and back on afterwards.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // Line mode is forced on, so the terminal hands over finished lines and the user can still
      // erase a typing mistake.
      quiet.c_lflag |= ICANON;
      // TCSAFLUSH also discards input typed before the echo went off. The destructor restores only
      // if this change succeeded, so it never writes back settings that were not read.
      restore_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (restore_) {
      ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
  }
  // A copy would restore the terminal a second time, perhaps in the middle of another read.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool restore_ = false;
};

// One line from the terminal, into the secret directly (no string copy is left behind).
disk_image::Secret ReadLine(int fd) {
  disk_image::Secret line;
  for (;;) {
    char c = 0;
    // One byte per read, so nothing after the newline is taken from the descriptor.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // End of input and a read error end the line as a newline does; what came before them is still
    // returned.
    if (got <= 0 || c == '\n') {
      break;
    }
    if (c != '\r') {
      line.Append(c);
    }
  }
  return line;
}

bool OnlyRecoveryPasswordCharacters(std::string_view text) {
  return text.find_first_not_of("0123456789- ") == std::string_view::npos;
}

}  // namespace

common::Result<std::vector<disk_image::BitLockerKey>> ReadImageKeys(const ImageKeyFiles& files) {
  std::vector<disk_image::BitLockerKey> keys;
  const auto take = [&keys](common::Result<disk_image::BitLockerKey> key) -> std::optional<common::Error> {
    if (!key) {
      return key.Failure();
    }
    keys.push_back(std::move(key).Value());
    return std::nullopt;
  };
  if (files.recoveryKey) {
    if (auto failed = take(disk_image::RecoveryKeyFromFile(*files.recoveryKey))) {
      return *failed;
    }
  }
  if (files.password) {
    if (auto failed = take(disk_image::PasswordFromFile(*files.password))) {
      return *failed;
    }
  }
  if (files.startupKey) {
    if (auto failed = take(disk_image::StartupKeyFromFile(*files.startupKey))) {
      return *failed;
    }
  }
  return keys;
}

disk_image::KeyPrompt TerminalKeyPrompt(const std::filesystem::path& image) {
  if (::isatty(STDIN_FILENO) != 1) {
    return {};
  }
  // The path is captured by copy, because the callback outlives this call and its reference
  // parameter.
  return [image](const std::string& partition) -> std::optional<disk_image::BitLockerKey> {
    std::cerr << "pexa-scan: " << partition << " of " << common::EscapedField(image.string())
              << " is encrypted by BitLocker.\nRecovery password or password (nothing to leave it locked): "
              << std::flush;
    disk_image::Secret typed;
    {
      // The inner block ends the quiet as soon as the line is read, before any further output.
      const EchoOff quiet(STDIN_FILENO);
      typed = ReadLine(STDIN_FILENO);
    }
    std::cerr << "\n";
    if (typed.Empty()) {
      return std::nullopt;
    }
    // 48 digits in blocks are a recovery password; anything else is the password.
    if (OnlyRecoveryPasswordCharacters(typed.View())) {
      auto recovery = disk_image::CanonicalRecoveryPassword(typed.View());
      if (recovery) {
        return disk_image::BitLockerKey{
            disk_image::KeyKind::RecoveryPassword, std::move(recovery).Value(), {}};
      }
    }
    // Digits alone do not settle it: "1234-5678" passes the character test, and if it is refused
    // as a recovery password it is tried as a password. Only a view was lent out above, so the
    // text is still whole here.
    return disk_image::BitLockerKey{disk_image::KeyKind::Password, std::move(typed), {}};
  };
}

}  // namespace pexa::cli
