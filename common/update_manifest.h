#pragma once
// The update server's manifest, "ver/up.txt", signed by the publisher. Its first five lines are the
// versions of the database, heuristics, product, LibBase and Deepbase (all an older reader looks at);
// then, one per line and in this order:
//
//     serial 1765700000
//     expires 2027-01-13T00:00:00Z
//     file data/data.7z 1048576 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//     signature <base64 of the 64-byte signature>
//
// `serial` grows with every publication, so an installation can refuse an older manifest replayed to
// it; `expires` bounds how long a manifest may be served to freeze an installation at its state (at
// most kLongestManifestValidity after the time it is checked: a manifest signed to last a century
// would freeze it for good); each
// `file` line binds a file the server offers (by its path below the base URL) to its size and SHA-256,
// so no other bytes can pass under its name; the signature is pure Ed25519 over every byte before its
// line. Lines end with CR LF or LF; any other line, a keyword out of order, repeated or missing, makes
// the manifest invalid.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::common {

// The files an update server may offer, by their path below its base URL, in the order of the items
// whose versions the manifest's first five lines give.
inline constexpr std::array<std::string_view, 5> kUpdateFiles = {
    "data/data.7z", "data/updata.7z", "upsoft/pexasetup.exe", "data/lib.7z", "data/deep.7z"};

// How far ahead of the time of its check a manifest's expiry may lie; a publisher signs for no longer.
inline constexpr std::int64_t kLongestManifestValidityDays = 31;
inline constexpr std::int64_t kLongestManifestValidity = kLongestManifestValidityDays * 86400;

struct ManifestFile {
  std::string path;  // below the base URL, one of kUpdateFiles
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct UpdateManifest {
  std::array<std::string, 5> versions;
  std::uint64_t serial = 0;
  std::int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
  std::vector<ManifestFile> files;

  // The file line for `path`, or nullptr when the manifest does not offer it.
  [[nodiscard]] const ManifestFile* Find(std::string_view path) const;
};

// Why a manifest is refused, in words for the user or a log.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The manifest in `bytes`, when it is well formed, signed by `publicKeyBase64`, not expired at `now`
// (seconds since the epoch) and expiring no later than kLongestManifestValidity after it. Throws
// ManifestError saying what is wrong.
UpdateManifest VerifyManifest(std::string_view bytes, std::string_view publicKeyBase64, std::int64_t now);

// The manifest's text, CR LF line ends, signed with the private key (base64 of the 32-byte seed).
// Throws std::runtime_error for a malformed key.
std::string SignManifest(const UpdateManifest& manifest, std::string_view privateKeyBase64);

// "2027-01-13T00:00:00Z" for a time in seconds since the epoch, and back; nothing for any other form.
std::string UtcTimeText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

}  // namespace pexa::common
