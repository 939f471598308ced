#pragma once
// A key, a password or a recovery password held in memory only as long as it is needed: its bytes are
// overwritten when it goes, it cannot be copied by accident, and nothing prints it.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pexa::disk_image {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  [[nodiscard]] std::string_view View() const { return {bytes_.data(), bytes_.size()}; }
  [[nodiscard]] bool Empty() const { return bytes_.empty(); }

  // Adds one character; the storage is reserved up front so growing leaves no copy behind.
  void Append(char c);
  // Removes the line end (LF, CR LF) and a UTF-8 byte order mark; spaces are part of a password.
  void TrimLine();

 private:
  void Wipe();

  std::vector<char> bytes_;
};

// A small file that holds a secret: its first line without its line end (a password file), or all of
// it (a recovery key file as Windows saves it). The error names the file, never what it
// holds.
enum class SecretRead { FirstLine, WholeFile };
common::Result<Secret> ReadSecretFile(const std::filesystem::path& file,
                                      SecretRead what = SecretRead::FirstLine);

}  // namespace pexa::disk_image
