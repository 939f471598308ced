// MD5 in lanes: the known digests, and the same digests as one message at a time for every length
// around the block edges, in batches that fill, refill and leave lanes idle.

#include "common/md5_lanes.h"

#include <gtest/gtest.h>

#include <random>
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
  const std::vector<std::string_view> messages{"", "abc", "message digest",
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
  const std::vector<std::size_t> edges{0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4096, 1 << 20 | 1};
  for (const std::size_t batch : {2U, 8U, 9U, 15U, 31U}) {
    std::vector<std::string_view> messages;
    for (std::size_t i = 0; i < batch; ++i) {
      const std::size_t length = edges[(i * 7 + batch) % edges.size()];
      messages.push_back(std::string_view(bytes).substr(i % 13, std::min(length, bytes.size() - i % 13)));
    }
    EXPECT_EQ(Md5Digests(messages, true), Md5Digests(messages, false)) << "a batch of " << batch;
  }
}

}  // namespace
}  // namespace pexa::common
