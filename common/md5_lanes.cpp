/*
 * Computes MD5 digests of several messages at a time, giving each message one lane, a 32-bit
 * column across AVX2 registers. Md5DigestsPulled runs the lanes: it pulls pieces for each,
 * compresses the blocks they have in common and hands a lane the next message as soon as its own
 * ends. Compress advances the lanes together, while CompressOne works on one lane of the same
 * state, for message ends and for times when few lanes are busy. The two can therefore be mixed
 * freely within one message. Md5Digests feeds messages held in memory through this loop, or
 * through OpenSSL when lanes are not wanted or would not pay.
 */
#include "common/md5_lanes.h"

#include <immintrin.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace pexa::common {
namespace {

constexpr std::size_t kLanes = kMd5Lanes;
constexpr std::size_t kBlock = 64;

// The constant added in each of the 64 steps, indexed by the step number. Both compressions read
// this table and the shifts below, so they cannot drift apart.
constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four shifts per round, used in turn: step 17 is in round 1 at position 1, so it takes entry 5, a
// shift of 9.
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
constexpr std::array<std::uint32_t, 4> kInitial = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The four state words of each lane: words[w][lane].
struct alignas(32) LaneStates {
  // Each row of eight words fills one 32-byte register, and the alignment is what the aligned
  // loads and stores in Compress require.
  std::uint32_t words[4][kLanes];
};

// Half a block of each lane (its message words 8h to 8h + 7, read little-endian as MD5 reads them),
// turned so that x[j] holds word 8h + j of every lane: an 8 x 8 transpose of 32-bit words.
__attribute__((target("avx2"))) void LoadHalf(const std::array<const unsigned char*, kLanes>& blocks,
                                              std::size_t h, __m256i* x) {
  __m256i r[kLanes];  // NOLINT(modernize-avoid-c-arrays): std::array drops the vector type's alignment
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    // An unaligned load, because a block may start at any address inside a caller's piece. Half 0
    // covers bytes 0 to 31 and half 1 bytes 32 to 63.
    r[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[lane] + 32 * h));
  }
  // First of three stages. The unpack instructions work within each 128-bit half, so t0 holds
  // words 0 and 1 of lanes 0 and 1 in its low half and words 4 and 5 of the same lanes in its high
  // half.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  // Joining pairs gives one word of four lanes in each half: u0 has word 0 of lanes 0 to 3 below
  // and word 4 of the same lanes above.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  // Selector 0x20 joins the two low halves and 0x31 the two high ones. x[0] thus gets word 0 of
  // lanes 0 to 3 from u0 and of lanes 4 to 7 from u4, and x[4] gets word 4 likewise.
  x[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  x[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  x[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  x[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  x[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  x[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  x[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  x[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

__attribute__((target("avx2"))) __m256i RotateLeft(__m256i x, int bits) {
  // AVX2 has no 32-bit rotate, so two shifts are combined. The count goes through a register
  // because it changes from step to step.
  return _mm256_or_si256(_mm256_sll_epi32(x, _mm_cvtsi32_si128(bits)),
                         _mm256_srl_epi32(x, _mm_cvtsi32_si128(32 - bits)));
}

// One MD5 compression of one 64-byte block in each lane.
__attribute__((target("avx2"))) void Compress(LaneStates& states,
                                              const std::array<const unsigned char*, kLanes>& blocks) {
  __m256i x[16];  // NOLINT(modernize-avoid-c-arrays): std::array drops the vector type's alignment
  LoadHalf(blocks, 0, x);
  LoadHalf(blocks, 1, x + 8);
  auto* const words = reinterpret_cast<__m256i*>(states.words);
  const __m256i a0 = _mm256_load_si256(words);
  const __m256i b0 = _mm256_load_si256(words + 1);
  const __m256i c0 = _mm256_load_si256(words + 2);
  const __m256i d0 = _mm256_load_si256(words + 3);
  __m256i a = a0;
  __m256i b = b0;
  __m256i c = c0;
  __m256i d = d0;
  // All bits set, to form ~d by exclusive or, as AVX2 has no instruction for a plain complement.
  const __m256i ones = _mm256_set1_epi32(-1);
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    __m256i f;
    // The index of the message word this step uses. Each round visits all 16 words in an order of
    // its own: step 16 takes word (5 * 16 + 1) % 16 = 1, step 17 word 6 and step 32 word 5.
    std::size_t g = 0;
    switch (round) {
      case 0:  // d ^ (b & (c ^ d))
        f = _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
        g = static_cast<std::size_t>(i);
        break;
      case 1:  // c ^ (d & (b ^ c))
        f = _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
        g = static_cast<std::size_t>(5 * i + 1) % 16;
        break;
      case 2:  // b ^ c ^ d
        f = _mm256_xor_si256(b, _mm256_xor_si256(c, d));
        g = static_cast<std::size_t>(3 * i + 5) % 16;
        break;
      default:  // c ^ (b | ~d)
        f = _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)));
        g = static_cast<std::size_t>(7 * i) % 16;
        break;
    }
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(a, f),
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(kSine[static_cast<std::size_t>(i)])), x[g]));
    // The order of these moves matters, since each reads a value before the next overwrites it. b
    // comes last and still holds its old value, to which the rotated sum is added.
    a = d;
    d = c;
    c = b;
    b = _mm256_add_epi32(
        b, RotateLeft(sum, kShifts[static_cast<std::size_t>(round) * 4 + static_cast<std::size_t>(i % 4)]));
  }
  // The state from before the block is added back in, lane by lane. Idle lanes change too, which
  // does no harm: their digests are already taken, and startNext sets the words anew for each
  // message.
  _mm256_store_si256(words, _mm256_add_epi32(a0, a));
  _mm256_store_si256(words + 1, _mm256_add_epi32(b0, b));
  _mm256_store_si256(words + 2, _mm256_add_epi32(c0, c));
  _mm256_store_si256(words + 3, _mm256_add_epi32(d0, d));
}

// One MD5 compression of one block in one lane alone.
void CompressOne(LaneStates& states, std::size_t lane, const unsigned char* block) {
  std::array<std::uint32_t, 16> x{};
  for (std::size_t j = 0; j < 16; ++j) {
    // Put together byte by byte, the word comes out little-endian on any processor and at any
    // address: 78 56 34 12 reads as 0x12345678.
    x[j] = static_cast<std::uint32_t>(block[4 * j]) | static_cast<std::uint32_t>(block[4 * j + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * j + 2]) << 16 |
           static_cast<std::uint32_t>(block[4 * j + 3]) << 24;
  }
  std::uint32_t a = states.words[0][lane];
  std::uint32_t b = states.words[1][lane];
  std::uint32_t c = states.words[2][lane];
  std::uint32_t d = states.words[3][lane];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f = 0;
    std::size_t g = 0;
    switch (round) {
      case 0:
        f = d ^ (b & (c ^ d));
        g = static_cast<std::size_t>(i);
        break;
      case 1:
        f = c ^ (d & (b ^ c));
        g = static_cast<std::size_t>(5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = static_cast<std::size_t>(3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = static_cast<std::size_t>(7 * i) % 16;
        break;
    }
    const std::uint32_t sum = a + f + kSine[static_cast<std::size_t>(i)] + x[g];
    const int shift = kShifts[static_cast<std::size_t>(round) * 4 + static_cast<std::size_t>(i % 4)];
    a = d;
    d = c;
    c = b;
    // Addition binds tighter than the shifts and these tighter than the or, so this is the rotated
    // sum added to b. The shifts run from 4 to 23, so neither count reaches 32, which would be
    // undefined.
    b += sum << shift | sum >> (32 - shift);
  }
  states.words[0][lane] += a;
  states.words[1][lane] += b;
  states.words[2][lane] += c;
  states.words[3][lane] += d;
}

// Where one lane stands in its message: the rest of the piece last pulled, and a block gathered across
// pieces whose lengths are no whole blocks.
struct Feed {
  // The largest index stands for no message; a real message's index is below the count and cannot
  // equal it.
  static constexpr std::size_t kIdle = std::numeric_limits<std::size_t>::max();
  std::size_t message = kIdle;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  // The first `carried` bytes come before those at `data` in the message, so they must be used up
  // first. A full 64 means the block is ready to compress.
  std::array<unsigned char, kBlock> carry{};
  std::size_t carried = 0;
  // All bytes pulled for this message so far; the padding needs the total at the end.
  std::uint64_t length = 0;
  bool ended = false;

  [[nodiscard]] bool Busy() const { return message != kIdle; }
  // Whole blocks at hand, and where they are.
  [[nodiscard]] std::size_t Blocks() const { return carried == kBlock ? 1 : size / kBlock; }
  [[nodiscard]] const unsigned char* Block() const { return carried == kBlock ? carry.data() : data; }
  // A full carry is one block whatever the count says. The callers keep to this, because Blocks()
  // is then 1 and the common count cannot be higher.
  void Advance(std::size_t blocks) {
    if (carried == kBlock) {
      carried = 0;
    } else {
      data += blocks * kBlock;
      size -= blocks * kBlock;
    }
  }
};

// The last bytes of a message (fewer than a block), the padding and the bit length, in one lane.
Md5Digest FinishOne(LaneStates& states, std::size_t lane, const Feed& feed) {
  // The array starts as zeros, which supplies the padding between the 0x80 byte and the length.
  std::array<unsigned char, 2 * kBlock> tail{};
  std::memcpy(tail.data(), feed.carry.data(), feed.carried);
  tail[feed.carried] = 0x80;
  // Nine more bytes must fit: the 0x80 and the eight of the length. With 55 bytes left over, 55 +
  // 9 = 64 still fits one block, while 56 needs a second.
  const std::size_t blocks = feed.carried + 9 <= kBlock ? 1 : 2;
  const std::uint64_t bits = feed.length * 8;
  for (std::size_t i = 0; i < 8; ++i) {
    // The bit length takes the last eight bytes of the last block, lowest byte first. A message of
    // three bytes has 24 bits, so byte 56 is 0x18 and the rest are zero.
    tail[blocks * kBlock - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  for (std::size_t block = 0; block < blocks; ++block) {
    CompressOne(states, lane, tail.data() + block * kBlock);
  }
  Md5Digest digest{};
  for (std::size_t w = 0; w < 4; ++w) {
    for (std::size_t i = 0; i < 4; ++i) {
      digest[4 * w + i] = static_cast<unsigned char>(states.words[w][lane] >> (8 * i));
    }
  }
  return digest;
}

std::vector<Md5Digest> DigestsOneByOne(std::span<const std::string_view> messages) {
  std::vector<Md5Digest> digests(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    unsigned int length = 0;
    EVP_Digest(messages[i].data(), messages[i].size(), digests[i].data(), &length, EVP_md5(), nullptr);
  }
  return digests;
}

}  // namespace

bool Md5LanesAvailable() {
  // The processor is asked once, at the first call, and the answer is kept for the life of the
  // process.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

std::vector<Md5Digest> Md5Digests(std::span<const std::string_view> messages, bool useLanes) {
  // Fewer messages than two leave the lanes nearly empty: one by one is as fast.
  if (!useLanes || !Md5LanesAvailable() || messages.size() < 2) {
    return DigestsOneByOne(messages);
  }
  std::vector<bool> pulled(messages.size(), false);
  const auto digests = Md5DigestsPulled(messages.size(), [&](std::size_t message, std::size_t) {
    // Each message is handed over as a single piece, without copying, and the second pull gives
    // the empty piece that ends it. An empty message ends at its first pull.
    const std::string_view text = pulled[message] ? std::string_view() : messages[message];
    pulled[message] = true;
    return std::optional(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  });
  std::vector<Md5Digest> result;
  result.reserve(digests.size());
  for (const std::optional<Md5Digest>& digest : digests) {
    result.push_back(digest.value());  // a message in memory is never short of its bytes
  }
  return result;
}

// A lane keeps a pointer into the piece it was given, so the piece must stay valid until the next
// pull for that lane. An empty piece ends the message, and nullopt drops it and leaves its digest
// empty. Messages start in order but may end in any, so each digest is stored by the message's
// index.
std::vector<std::optional<Md5Digest>> Md5DigestsPulled(std::size_t count, const Md5Pull& pull) {
  std::vector<std::optional<Md5Digest>> digests(count);
  LaneStates states{};
  std::array<Feed, kLanes> feeds{};
  // Gives lanes without a message something readable, since Compress loads a block for every lane.
  static constexpr std::array<unsigned char, kBlock> kIdleBlock{};
  std::size_t next = 0;
  const auto startNext = [&](std::size_t lane) {
    // A fresh Feed is idle and has nothing carried over, so the lane stays idle if no message is
    // left.
    feeds[lane] = Feed{};
    if (next == count) {
      return;
    }
    feeds[lane].message = next++;
    for (std::size_t w = 0; w < 4; ++w) {
      states.words[w][lane] = kInitial[w];
    }
  };
  // Brings the lane to a whole block at hand, finishing messages (and starting the next) on the way,
  // or leaves it idle once no message is left.
  const auto settle = [&](std::size_t lane) {
    Feed& feed = feeds[lane];
    while (feed.Busy()) {
      // Whole blocks are compressed where they lie, but only while nothing is carried, or the
      // bytes would be taken out of order.
      if (feed.carried == 0 && feed.size >= kBlock) {
        return;
      }
      if (feed.size > 0) {
        // Fills the carry as far as the piece allows. A first piece of 100 bytes has 64 compressed
        // in place and 36 carried, and the next piece then gives its first 28 to complete that
        // block.
        const std::size_t n = std::min(kBlock - feed.carried, feed.size);
        std::memcpy(feed.carry.data() + feed.carried, feed.data, n);
        feed.carried += n;
        feed.data += n;
        feed.size -= n;
        if (feed.carried == kBlock) {
          return;
        }
        continue;
      }
      if (feed.ended) {
        // Reached only with the piece used up and the carry short of a full block, which is what
        // FinishOne expects.
        digests[feed.message] = FinishOne(states, lane, feed);
        startNext(lane);
        continue;
      }
      const std::optional<std::span<const unsigned char>> piece = pull(feed.message, lane);
      if (!piece) {
        startNext(lane);  // no digest for this one
        continue;
      }
      feed.ended = piece->empty();
      feed.data = piece->data();
      feed.size = piece->size();
      feed.length += piece->size();
    }
  };
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    startNext(lane);
  }
  const bool lanes = Md5LanesAvailable();
  while (true) {
    std::size_t busy = 0;
    std::size_t blocks = std::numeric_limits<std::size_t>::max();
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      settle(lane);
      if (feeds[lane].Busy()) {
        ++busy;
        // The lanes move in step, so they go only as far as the shortest supply: with 5, 3 and
        // 1024 blocks at hand, 3 are compressed in each. After settle a busy lane has at least
        // one, so every round makes progress.
        blocks = std::min(blocks, feeds[lane].Blocks());
      }
    }
    if (busy == 0) {
      break;
    }
    if (!lanes || (busy <= 2 && next == count)) {
      // A lane compression costs about three compressions of one lane: two lanes go faster alone.
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        Feed& feed = feeds[lane];
        if (feed.Busy()) {
          for (std::size_t block = 0; block < feed.Blocks(); ++block) {
            CompressOne(states, lane, feed.Block() + block * kBlock);
          }
          // Advancing waits until the loop is done, because Blocks() and Block() both change with
          // it.
          feed.Advance(feed.Blocks());
        }
      }
      continue;
    }
    for (std::size_t block = 0; block < blocks; ++block) {
      std::array<const unsigned char*, kLanes> at{};
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        // Idle lanes get the same zero block each time, with no offset, as it is only one block
        // long.
        at[lane] = feeds[lane].Busy() ? feeds[lane].Block() + block * kBlock : kIdleBlock.data();
      }
      Compress(states, at);
    }
    for (Feed& feed : feeds) {
      if (feed.Busy()) {
        feed.Advance(blocks);
      }
    }
  }
  return digests;
}

}  // namespace pexa::common
