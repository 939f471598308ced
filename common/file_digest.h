#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A file its caller has opened and begun to read, as DigestOfRest takes it.
struct BegunFile {
  std::span<const unsigned char> head;
  int fd = -1;
};

// The digests of several such files, in their order, each the text DigestOfRest gives it. Three or more
// are read side by side and digested in lanes where the processor has them (see md5_lanes.h), which
// takes one core about the time of one large file for several.
std::vector<std::string> DigestsOfRest(std::span<const BegunFile> files);

}  // namespace pexa::common
