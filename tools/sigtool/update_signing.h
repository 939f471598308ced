#pragma once
// keygen and sign: the publisher's Ed25519 key pair and the manifest lines that sign update files.

#include <filesystem>
#include <string>
#include <vector>

namespace pexa::sigtool {

// Makes a key pair, writes the private half (base64, one line) to a new file only its owner may read,
// and returns the public half for vendor.ini's [Update] PublisherKey. An existing file is never
// overwritten. Throws std::runtime_error.
std::string MakeSigningKey(const std::filesystem::path& privateKeyFile);

// One manifest line per file, "<bare file name> <base64 signature>", in the order given; all or none.
// Throws std::runtime_error.
std::vector<std::string> SignFiles(const std::filesystem::path& privateKeyFile,
                                   const std::vector<std::filesystem::path>& files);

}  // namespace pexa::sigtool
