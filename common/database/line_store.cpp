#include "common/database/line_store.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace pexa::database {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kNoDigit = 0x80;

// The value of each byte as an upper-case hexadecimal digit, or kNoDigit: a lower-case line would not be
// spelled back the same.
constexpr std::array<std::uint8_t, 256> kUpperDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNoDigit);
  for (int i = 0; i < 16; ++i) {
    values[static_cast<unsigned char>(kUpperDigits[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

bool IsPackable(std::string_view line) {
  if (line.empty() || line.size() % 2 != 0) {
    return false;
  }
  unsigned flags = 0;
  for (const char c : line) {
    flags |= kUpperDigitValues[static_cast<unsigned char>(c)];
  }
  return (flags & kNoDigit) == 0;
}

}  // namespace

void LineStore::Add(std::string_view line) {
  const bool packed = IsPackable(line);
  const std::size_t stored = packed ? line.size() / 2 : line.size();
  if (stored >= kPacked - bytes_.size()) {
    throw std::length_error("list file too large");
  }
  if (packed) {
    starts_.back() |= kPacked;
    // Packed a piece at a time and appended: growing the block first would fill it with zeros only to
    // overwrite them, for every line of millions.
    std::array<char, 64> piece{};
    for (std::size_t done = 0; done < stored;) {
      const std::size_t count = std::min(piece.size(), stored - done);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 * (done + i);
        piece[i] = static_cast<char>(kUpperDigitValues[static_cast<unsigned char>(line[at])] << 4 |
                                     kUpperDigitValues[static_cast<unsigned char>(line[at + 1])]);
      }
      bytes_.append(piece.data(), count);
      done += count;
    }
  } else {
    bytes_.append(line);
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void LineStore::Reserve(std::size_t lines, std::size_t bytes) {
  starts_.reserve(lines + 1);
  bytes_.reserve(bytes);
}

std::string_view LineStore::Line(std::size_t position, std::string& spelled) const {
  if (position >= Size()) {
    throw std::out_of_range("line beyond the list");
  }
  const std::uint32_t start = starts_[position] & ~kPacked;
  const std::uint32_t end = starts_[position + 1] & ~kPacked;
  const std::string_view stored = std::string_view(bytes_).substr(start, end - start);
  if ((starts_[position] & kPacked) == 0) {
    return stored;
  }
  spelled.clear();
  for (const char byte : stored) {
    const auto value = static_cast<unsigned char>(byte);
    spelled += kUpperDigits[value >> 4];
    spelled += kUpperDigits[value & 15];
  }
  return spelled;
}

}  // namespace pexa::database
