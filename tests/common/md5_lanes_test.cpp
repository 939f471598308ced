// MD5 in lanes: the known digests, and the same digests as one message at a time for every length
// around the block edges, in batches that fill, refill and leave lanes idle, whole or piece by piece.

#include "common/md5_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace pexa::common {
namespace {

std::string Hex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

TEST(Md5LanesTest, KnownDigestsComeOutInTheirOrder) {
  if (!Md5LanesAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2: the digests are made one by one";
  }
  const std::vector<std::string_view> messages{
      "", "abc", "message digest",
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  const std::vector<Md5Digest> digests = Md5Digests(messages);
  ASSERT_EQ(digests.size(), 4U);
  EXPECT_EQ(Hex(digests[0]), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(digests[1]), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(digests[2]), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Hex(digests[3]), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5LanesTest, EveryLengthAroundTheBlockEdgesDigestsAsOneAtATime) {
  if (!Md5LanesAvailable()) {
    GTEST_SKIP() << "this processor has no AVX2: the digests are made one by one";
  }
  std::mt19937 random(5);
  std::string bytes(1 << 20 | 1, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random());
  }
  // Lengths where the padding changes: the last block holds the length or spills into another.
  const std::vector<std::size_t> edges{0,   1,   55,  56,  57,  63,   64,         65,
                                       119, 120, 127, 128, 129, 4096, 1 << 20 | 1};
  for (const std::size_t batch : {2U, 8U, 9U, 15U, 31U}) {
    std::vector<std::string_view> messages;
    for (std::size_t i = 0; i < batch; ++i) {
      const std::size_t length = edges[(i * 7 + batch) % edges.size()];
      messages.push_back(std::string_view(bytes).substr(i % 13, std::min(length, bytes.size() - i % 13)));
    }
    EXPECT_EQ(Md5Digests(messages, true), Md5Digests(messages, false)) << "a batch of " << batch;
  }
}

// Messages that come piece by piece, as files read in short reads would: pieces of odd lengths gather
// into blocks across pieces, lanes start the next message as theirs ends, and a message whose bytes
// cannot be had gets no digest while the others keep theirs. Without AVX2 the same driver runs lane by lane.
TEST(Md5LanesTest, MessagesPulledInPiecesDigestAsOneAtATime) {
  std::mt19937 random(9);
  std::vector<std::string> texts;
  for (const std::size_t length :
       {0U, 1U, 63U, 64U, 65U, 4096U, 70'001U, 200'000U, 119U, 5U, 131'072U, 64U}) {
    std::string text(length, '\0');
    for (char& byte : text) {
      byte = static_cast<char>(random());
    }
    texts.push_back(std::move(text));
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  const std::vector<Md5Digest> expected = Md5Digests(views, false);
  constexpr std::size_t kFailing = 6;  // fails after its first piece
  for (const std::size_t piece : {1U, 7U, 64U, 100U, 4096U, 65'536U}) {
    std::vector<std::size_t> given(texts.size(), 0);
    const auto digests = Md5DigestsPulled(
        texts.size(),
        [&](std::size_t message, std::size_t lane) -> std::optional<std::span<const unsigned char>> {
          EXPECT_LT(lane, kMd5Lanes);
          if (message == kFailing && given[message] > 0) {
            return std::nullopt;
          }
          const std::size_t n = std::min(piece, texts[message].size() - given[message]);
          const auto* at = reinterpret_cast<const unsigned char*>(texts[message].data()) + given[message];
          given[message] += n;
          return std::span(at, n);
        });
    ASSERT_EQ(digests.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i == kFailing) {
        EXPECT_FALSE(digests[i].has_value()) << "pieces of " << piece;
      } else {
        ASSERT_TRUE(digests[i].has_value()) << i << ", pieces of " << piece;
        EXPECT_EQ(*digests[i], expected[i]) << i << ", pieces of " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace pexa::common
