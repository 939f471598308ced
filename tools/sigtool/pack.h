#pragma once
// Packed lists: zip archives protected by the database password whose content is the list text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pexa::sigtool {

enum class Encryption { Aes256, ZipCrypto };

// "aes256" or "zipcrypt".
std::optional<Encryption> ParseEncryption(std::string_view name);

// A zip archive holding `text` as its one member `memberName`. Throws std::runtime_error.
std::string PackText(std::string_view text, const std::string& memberName, const std::string& password,
                     Encryption encryption);

// Packs the list file `in` into `out`; the member is named after `out`, with ".txt".
void PackFile(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& password,
              Encryption encryption);

}  // namespace pexa::sigtool
