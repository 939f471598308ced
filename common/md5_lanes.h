#pragma once
// MD5 of many messages at once. MD5 is serial within one message but independent across messages, so
// eight messages advance together in the eight 32-bit lanes of an AVX2 register: one core digests
// several messages in about the time of one. Where the processor has no AVX2, each lane is compressed
// on its own; the digests are the same either way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pexa::common {

using Md5Digest = std::array<unsigned char, 16>;

// Whether this processor digests in lanes (AVX2).
bool Md5LanesAvailable();

// The digest of each message, in the order given. `useLanes` false digests one by one with OpenSSL
// (for tests and benchmarks to compare; the result is the same).
std::vector<Md5Digest> Md5Digests(std::span<const std::string_view> messages, bool useLanes = true);

inline constexpr std::size_t kMd5Lanes = 8;

// The next bytes of message `message`, digested in lane `lane`: any number of them, in a buffer that
// stays as it is until the lane's next pull; an empty piece once the message has ended; nothing when
// its bytes cannot be had (the message then has no digest).
using Md5Pull =
    std::function<std::optional<std::span<const unsigned char>>(std::size_t message, std::size_t lane)>;

// The digests of `count` messages whose bytes come piece by piece, as from files being read: each lane
// takes the next message as soon as its own has ended, so that messages of any lengths keep the lanes
// full. Where only one or two lanes are left busy, they go on one by one, which is then the faster.
std::vector<std::optional<Md5Digest>> Md5DigestsPulled(std::size_t count, const Md5Pull& pull);

}  // namespace pexa::common
