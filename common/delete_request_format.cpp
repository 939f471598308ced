/*
 * Turns a delete request into the fixed-size device buffer and back, and trims a device answer
 * down to its reason. Encode and Decode mirror each other through the same marker, sizes and
 * number helpers, so a layout change has to reach both. Decode checks the terminator, marker and
 * remaining length before it reads the numbers.
 */
#include "common/delete_request_format.h"

#include <algorithm>

namespace pexa::deleterequest {
namespace {

constexpr std::size_t kNumberSize = 8;
constexpr std::size_t kIdentitySize = 1 + 2 * kNumberSize;

void PutNumber(std::uint64_t value, char* out) {
  for (std::size_t i = 0; i < kNumberSize; ++i) {
    out[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

std::uint64_t GetNumber(const char* in) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kNumberSize; ++i) {
    // Through unsigned char first: where char is signed, a byte such as 0x80 would sign-extend and
    // set every higher bit.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::optional<platform::DeviceBuffer> Encode(const DeleteRequest& request) {
  // A 10-byte path with an identity needs 10 + 1 + 17 = 28 bytes.
  const std::size_t needed = request.path.size() + 1 + (request.identity ? kIdentitySize : 0);
  if (needed > platform::kDeviceBufferSize || request.path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  platform::DeviceBuffer input{};
  char* out = std::copy(request.path.begin(), request.path.end(), input.begin());
  ++out;  // the terminating zero, there already
  if (request.identity) {
    *out++ = kIdentityMarker;
    PutNumber(request.identity->device, out);
    PutNumber(request.identity->inode, out + kNumberSize);
  }
  return input;
}

namespace {

common::Error Refused(std::string why) {
  return {common::ErrorKind::Damaged, std::move(why)};
}

}  // namespace

common::Result<DeleteRequest> Decode(const platform::DeviceBuffer& input) {
  const auto* const end = std::find(input.begin(), input.end(), '\0');
  if (end == input.end()) {
    return Refused("the path has no terminating zero");
  }
  DeleteRequest request{std::string(input.begin(), end), std::nullopt};
  const auto* const record = end + 1;
  // A path may fill the buffer up to its zero, so the end is tested before the byte is read.
  if (record == input.end() || *record == '\0') {
    return request;
  }
  if (*record != kIdentityMarker) {
    return Refused("unknown request format");
  }
  // The count starts at the marker, so 17 bytes must remain.
  if (input.end() - record < static_cast<std::ptrdiff_t>(kIdentitySize)) {
    return Refused("the file identity is cut short");
  }
  const char* numbers = &*record + 1;
  request.identity = platform::FileIdentity{GetNumber(numbers), GetNumber(numbers + kNumberSize)};
  return request;
}

std::string ReasonOf(std::string_view answer) {
  for (const std::string_view prefix : {std::string_view("refused: "), std::string_view("failed: ")}) {
    // substr clamps, so an answer shorter than the prefix just fails to match.
    if (answer.substr(0, prefix.size()) == prefix) {
      answer.remove_prefix(prefix.size());
      break;
    }
  }
  return std::string(answer);
}

}  // namespace pexa::deleterequest
