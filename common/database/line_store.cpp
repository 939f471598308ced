#include "common/database/line_store.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/hex_digit.h"
#include "platform/memory.h"

namespace pexa::database {
namespace {

constexpr std::uint8_t kNoDigit = 0x80;

// The value of each byte as an upper-case hexadecimal digit, or kNoDigit: a lower-case line would not be
// spelled back the same.
constexpr std::array<std::uint8_t, 256> kUpperDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNoDigit);
  for (int i = 0; i < 16; ++i) {
    values[static_cast<unsigned char>(common::kUpperHexDigits[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

}  // namespace

void LineStore::Add(std::string_view line) {
  if (size_ > 0 && line == last_) {
    if (runStarts_.empty()) {
      // The first repeat: until now every line was a run of its own.
      runStarts_.resize(starts_.size() - 1);
      for (std::size_t i = 0; i < runStarts_.size(); ++i) {
        runStarts_[i] = static_cast<std::uint32_t>(i);
      }
    }
    ++size_;
    return;
  }
  if (size_ >= kPacked) {
    throw std::length_error("list file too large");
  }
  Store(line);
  if (!runStarts_.empty()) {
    runStarts_.push_back(static_cast<std::uint32_t>(size_));
  }
  last_.assign(line);
  ++size_;
}

void LineStore::Store(std::string_view line) {
  const std::size_t start = bytes_.size();
  if (!line.empty() && line.size() % 2 == 0) {
    if (line.size() / 2 >= kPacked - start) {
      throw std::length_error("list file too large");
    }
    // Checked and packed in the same pass, a piece at a time, and appended: growing the block first
    // would fill it with zeros only to overwrite them, for every line of millions. A line that proves
    // not to be digit pairs is taken back and kept as it is.
    std::array<char, 64> piece{};
    unsigned flags = 0;
    for (std::size_t done = 0; done < line.size() / 2 && (flags & kNoDigit) == 0;) {
      const std::size_t count = std::min(piece.size(), line.size() / 2 - done);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t high = kUpperDigitValues[static_cast<unsigned char>(line[2 * (done + i)])];
        const std::uint8_t low = kUpperDigitValues[static_cast<unsigned char>(line[2 * (done + i) + 1])];
        flags |= high | low;
        piece[i] = static_cast<char>(high << 4 | low);
      }
      bytes_.append(piece.data(), count);
      done += count;
    }
    if ((flags & kNoDigit) == 0) {
      starts_.back() |= kPacked;
      starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
      return;
    }
    bytes_.resize(start);
  }
  if (line.size() >= kPacked - start) {
    throw std::length_error("list file too large");
  }
  bytes_.append(line);
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

std::size_t LineStore::StoredIndex(std::size_t position) const {
  if (runStarts_.empty()) {
    return position;
  }
  // The last run that starts at or before the position.
  const auto after = std::upper_bound(runStarts_.begin(), runStarts_.end(), position);
  return static_cast<std::size_t>(after - runStarts_.begin()) - 1;
}

void LineStore::Reserve(std::size_t lines, std::size_t bytes) {
  starts_.reserve(lines + 1);
  bytes_.reserve(bytes);
  platform::AdviseHugePages(starts_.data(), starts_.capacity() * sizeof(std::uint32_t));
  platform::AdviseHugePages(bytes_.data(), bytes_.capacity());
}

void LineStore::ReleaseUnused() {
  if (bytes_.size() < bytes_.capacity() / 4) {
    bytes_.shrink_to_fit();
  }
  if (starts_.size() < starts_.capacity() / 4) {
    starts_.shrink_to_fit();
  }
}

std::string_view LineStore::Line(std::size_t position, std::string& spelled) const {
  if (position >= Size()) {
    throw std::out_of_range("line beyond the list");
  }
  const std::size_t index = StoredIndex(position);
  const std::uint32_t start = starts_[index] & ~kPacked;
  const std::uint32_t end = starts_[index + 1] & ~kPacked;
  const std::string_view stored = std::string_view(bytes_).substr(start, end - start);
  if ((starts_[index] & kPacked) == 0) {
    return stored;
  }
  spelled.clear();
  for (const char byte : stored) {
    const auto value = static_cast<unsigned char>(byte);
    spelled += common::kUpperHexDigits[value >> 4];
    spelled += common::kUpperHexDigits[value & 15];
  }
  return spelled;
}

}  // namespace pexa::database
