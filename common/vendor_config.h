#pragma once
// vendor.ini in the program directory: the keys, passwords and addresses of this installation. Every
// program reads what it needs at start and refuses to run when the file or a key is missing: no secret
// has a value compiled into the programs.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/codec.h"
#include "common/ini_file.h"

namespace pexa::common {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The start keys of the four list families and the key stream they run on.
struct CodecKeys {
  KeyStream stream;
  std::uint16_t entryKey = 0;
  std::uint16_t libListKey = 0;
  std::uint16_t threatNameKey = 0;
  std::uint16_t threatNetKey = 0;
};

class VendorConfig {
 public:
  // Throws ConfigError when vendor.ini is not in the folder, or when a key stands twice in one of its
  // sections: only one of the two values would be used, and a wrong key or password silently drops
  // every threat.
  static VendorConfig Load(const std::filesystem::path& programDir);

  // Throws ConfigError naming the section and key when it is absent.
  [[nodiscard]] std::string Require(std::string_view section, std::string_view key) const;
  [[nodiscard]] std::uint16_t RequireKey16(std::string_view section, std::string_view key) const;

  [[nodiscard]] CodecKeys Codec() const;
  [[nodiscard]] std::string DatabasePassword() const { return Require("Database", "Password"); }

 private:
  explicit VendorConfig(IniFile file) : file_(std::move(file)) {}
  IniFile file_;
};

}  // namespace pexa::common
