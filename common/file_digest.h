#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/md5_lanes.h"
#include "platform/file_io.h"

namespace pexa::common {

// The digest text returned when a file cannot be read; it matches no signature.
inline constexpr std::string_view kUnreadableDigest = "123";

// MD5 of the file's whole content as 32 upper-case hexadecimal digits, or "123" on any failure
// (missing file, no access, read error, not a regular file). Never throws.
std::string FileDigest(const platform::FileAt& nativeFile);

// The same digest of a file its caller has opened and begun to read: `head`, the bytes read so far,
// followed by the rest of `fd` from its current position. When the caller knows the file's size (stated
// once it was opened), the digest ends there, with no read to find the end: a file that grows meanwhile
// is digested as it was then, one that shrinks as far as it goes.
std::string DigestOfRest(std::span<const unsigned char> head, int fd,
                         std::optional<std::uint64_t> size = std::nullopt);

// A digest as the texts above give it: 32 upper-case hexadecimal digits.
std::string DigestText(const Md5Digest& digest);

// A file its caller has opened and begun to read, as DigestOfRest takes it.
struct BegunFile {
  std::span<const unsigned char> head;
  int fd = -1;
  std::optional<std::uint64_t> size{};
};

// The digests of several such files, in their order, each the text DigestOfRest gives it. Three or more
// are read side by side and digested in lanes where the processor has them (see md5_lanes.h), which
// takes one core about the time of one large file for several.
std::vector<std::string> DigestsOfRest(std::span<const BegunFile> files);

}  // namespace pexa::common
