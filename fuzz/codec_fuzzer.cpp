// The line codec on any text and any keys: the first six bytes are the start key, the multiplier and
// the addend; the rest is both a scrambled line and a plain text.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/codec.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

std::uint16_t Take16(const std::uint8_t* data) {
  return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pexa::fuzz::Check;
  if (size < 6) {
    return 0;
  }
  const std::uint16_t startKey = Take16(data);
  const pexa::common::KeyStream stream{Take16(data + 2), Take16(data + 4)};
  const std::string_view text = pexa::fuzz::AsText(data + 6, size - 6);

  Check(pexa::common::HexToText(text).size() == text.size() / 2, "one byte per pair of digits");
  Check(pexa::common::DecodeLine(text, startKey, stream).size() == text.size() / 2,
        "decoding keeps the length");

  std::string line;
  try {
    line = pexa::common::EncodeLine(text, startKey, stream);
  } catch (const std::invalid_argument&) {
    Check(text.find('\0') != std::string_view::npos, "only a NUL byte is refused");
    return 0;
  }
  Check(line.size() == 2 * text.size(), "two digits per byte");
  Check(line.find_first_not_of("0123456789ABCDEF") == std::string::npos, "upper-case hexadecimal digits");
  Check(pexa::common::DecodeLine(line, startKey, stream) == text, "decoding undoes encoding");
  return 0;
}
