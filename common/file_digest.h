#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace pexa::common {

// The digest text returned when a file cannot be read; it matches no signature.
inline constexpr std::string_view kUnreadableDigest = "123";

// MD5 of the file's whole content as 32 upper-case hexadecimal digits, or "123" on any failure
// (missing file, no access, read error, not a regular file). Never throws.
std::string FileDigest(const platform::FileAt& nativeFile);

// The same digest of a file its caller has opened and begun to read: `head`, the bytes read so far,
// followed by the rest of `fd` from its current position.
std::string DigestOfRest(std::span<const unsigned char> head, int fd);

}  // namespace pexa::common
