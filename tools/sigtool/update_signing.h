#pragma once
// keygen and sign-manifest: the publisher's Ed25519 key pair and the signed manifest of an update site.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pexa::sigtool {

// Makes a key pair, writes the private half (base64, one line) to a new file only its owner may read,
// and returns the public half for vendor.ini's [Update] PublisherKey. An existing file is never
// overwritten. Throws std::runtime_error.
std::string MakeSigningKey(const std::filesystem::path& privateKeyFile);

struct ManifestRequest {
  std::array<std::string, 5> versions;  // database, heuristics, product, LibBase, Deepbase
  std::uint64_t serial = 0;
  std::int64_t expires = 0;  // seconds since the epoch
};

// Writes `siteDir`/ver/up.txt (replacing it whole): the versions, serial and expiry of the request, a
// file line for each update file present under `siteDir`/data and `siteDir`/upsoft, and the signature
// made with the private key in `privateKeyFile`. Any other file there is refused, so that the site
// never serves what its manifest does not vouch for. Throws std::runtime_error.
void SignSite(const std::filesystem::path& privateKeyFile, const std::filesystem::path& siteDir,
              const ManifestRequest& request);

}  // namespace pexa::sigtool
