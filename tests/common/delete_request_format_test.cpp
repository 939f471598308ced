/*
 * Checks that a delete request, a path with an optional file identity, survives the trip through
 * the fixed-size device buffer. Encode and Decode are run against each other, against one literal
 * byte layout and against input each must refuse.
 */
#include "common/delete_request_format.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace pexa::deleterequest {
namespace {

TEST(DeleteRequestFormat, PathAndIdentityComeBackAsSent) {
  // All sixteen bytes differ, so a swapped or dropped one shows in the comparison.
  const platform::FileIdentity big{0x0102030405060708ULL, 0xF1F2F3F4F5F6F7F8ULL};
  // The two longest paths leave no spare byte: size - 18 characters, a zero and 17 identity bytes,
  // or size - 1 characters and a zero.
  const std::vector<DeleteRequest> requests{
      {"C:\\Windows\\evil.exe", std::nullopt},
      {"C:\\Windows\\evil.exe", big},
      {"C:\\" + std::string(platform::kDeviceBufferSize - 3 - 18, 'x'), big},  // exactly fills the buffer
      {"C:\\" + std::string(platform::kDeviceBufferSize - 4, 'x'), std::nullopt},
  };
  for (const DeleteRequest& request : requests) {
    const auto input = Encode(request);
    ASSERT_TRUE(input) << request.path.size();
    const auto decoded = Decode(*input);
    ASSERT_TRUE(decoded) << decoded.Failure().text;
    EXPECT_EQ(decoded->path, request.path);
    EXPECT_EQ(decoded->identity, request.identity) << request.path.size();
  }
  // Little-endian, right after the path's zero.
  const auto input = Encode({"C:\\a", platform::FileIdentity{1, 0x0200}});
  ASSERT_TRUE(input);
  // Four path bytes and a zero, a 0x01 marker, then two 8-byte numbers; 0x0200 appears as 00 02.
  EXPECT_EQ(std::string(input->data(), 5 + 17),
            std::string("C:\\a\0\x01\x01\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0", 22));
}

TEST(DeleteRequestFormat, WhatCannotBeSentWhole) {
  const std::size_t size = platform::kDeviceBufferSize;
  // With its identity a path has 17 bytes less room: cut short or sent without it, it would lose the
  // very thing that keeps another file from going.
  EXPECT_FALSE(Encode({"C:\\" + std::string(size - 3 - 17, 'x'), platform::FileIdentity{1, 2}}));
  EXPECT_FALSE(Encode({"C:\\" + std::string(size - 3, 'x'), std::nullopt}));
  // Read back, the path would end at the embedded zero and name another file.
  EXPECT_FALSE(Encode({std::string("C:\\a\0b", 6), std::nullopt}));
}

TEST(DeleteRequestFormat, MalformedBuffersAreRefused) {
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  // In the last case the marker sits at size - 9, leaving 8 of the 16 bytes needed.
  const std::vector<Case> cases{
      {std::string(platform::kDeviceBufferSize, 'x'), "the path has no terminating zero"},
      {std::string("C:\\a\0\x02", 6), "unknown request format"},
      {std::string(platform::kDeviceBufferSize - 10, 'x') + '\0' + '\x01', "the file identity is cut short"},
  };
  for (const Case& c : cases) {
    platform::DeviceBuffer input{};
    std::copy(c.bytes.begin(), c.bytes.end(), input.begin());
    const auto decoded = Decode(input);
    ASSERT_FALSE(decoded) << c.refusal;
    EXPECT_EQ(decoded.Failure().text, c.refusal);
  }
}

}  // namespace
}  // namespace pexa::deleterequest
