#pragma once
// MD5 of many messages at once. MD5 is serial within one message but independent across messages, so
// eight messages advance together in the eight 32-bit lanes of an AVX2 register: one core digests
// several files in about the time of one. Where the processor has no AVX2, each message is digested on
// its own (OpenSSL); the digests are the same either way.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pexa::common {

using Md5Digest = std::array<unsigned char, 16>;

// Whether this processor digests in lanes (AVX2).
bool Md5LanesAvailable();

// The digest of each message, in the order given. `useLanes` false digests one by one (for tests and
// benchmarks to compare; the result is the same).
std::vector<Md5Digest> Md5Digests(std::span<const std::string_view> messages, bool useLanes = true);

}  // namespace pexa::common
