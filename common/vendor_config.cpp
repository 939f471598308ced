/*
 * Loads vendor.ini and hands out its values, turning each gap or malformed number into a
 * ConfigError that names the file, section and key. Load is the only way in, since the constructor
 * is private, and it rejects repeated keys at once. Missing or out-of-range values show up later,
 * when Require or RequireKey16 asks for them.
 */
#include "common/vendor_config.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace pexa::common {

VendorConfig VendorConfig::Load(const std::filesystem::path& programDir) {
  const std::filesystem::path file = programDir / "vendor.ini";
  std::error_code ec;
  // With the error code given this does not throw; a path that cannot be examined is reported as
  // missing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw ConfigError("The installation is incomplete: " + file.string() +
                      " is missing. Reinstall Pexa VazaZaruzir or restore that file.");
  }
  IniFile ini(file);
  if (const auto repeated = ini.FirstRepeatedKey()) {
    throw ConfigError(file.string() + ": [" + repeated->section + "] " + repeated->key +
                      " is set more than once. Keep only the right line of it.");
  }
  return VendorConfig(std::move(ini));
}

std::string VendorConfig::Require(std::string_view section, std::string_view key) const {
  std::optional<std::string> value = file_.Find(section, key);
  if (!value) {
    throw ConfigError("The installation is incomplete: " + file_.Path().string() + " has no value for [" +
                      std::string(section) + "] " + std::string(key) + ".");
  }
  return std::move(*value);
}

std::uint16_t VendorConfig::RequireKey16(std::string_view section, std::string_view key) const {
  const std::string text = Require(section, key);
  // Wider than the result, so 70000 is seen as too large and not wrapped to 4464.
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters, as in "12x"; from_chars itself refuses a minus sign,
  // a leading blank and empty text.
  if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) {
    throw ConfigError(file_.Path().string() + ": [" + std::string(section) + "] " + std::string(key) +
                      " must be a whole number from 0 to 65535.");
  }
  return static_cast<std::uint16_t>(value);
}

CodecKeys VendorConfig::Codec() const {
  // Braced initialisers run in order, so with several bad keys the first one listed here is
  // reported.
  return CodecKeys{KeyStream{RequireKey16("Codec", "KeyMultiplier"), RequireKey16("Codec", "KeyAddend")},
                   RequireKey16("Codec", "EntryKey"), RequireKey16("Codec", "LibListKey"),
                   RequireKey16("Codec", "ThreatNameKey"), RequireKey16("Codec", "ThreatNetKey")};
}

}  // namespace pexa::common
