// MD5 in lanes against MD5 one message at a time, on any batch of messages: the first byte gives how
// many, then two bytes each give where a message starts in the rest of the input and two its length,
// so that the batch mixes lengths across every block boundary and lanes are refilled as they finish.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/md5_lanes.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::size_t count = 1 + data[0] % 24;
  const std::size_t header = 1 + 4 * count;
  if (size < header) {
    return 0;
  }
  const std::string_view payload = pexa::fuzz::AsText(data + header, size - header);
  std::vector<std::string_view> messages;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* field = data + 1 + 4 * i;
    const std::size_t start = payload.empty() ? 0 : (field[0] << 8 | field[1]) % payload.size();
    const std::size_t length = (field[2] << 8 | field[3]) % (payload.size() - start + 1);
    messages.push_back(payload.substr(start, length));
  }
  pexa::fuzz::Check(pexa::common::Md5Digests(messages, true) == pexa::common::Md5Digests(messages, false),
                    "lanes give the digests of one message at a time");
  return 0;
}
