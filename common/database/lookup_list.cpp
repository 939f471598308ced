#include "common/database/lookup_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/memory.h"
#include "platform/windows_path.h"

namespace pexa::database {
namespace {

using platform::EqualsIgnoreAsciiCase;

constexpr std::size_t kKeyLength = 12;
constexpr std::uint64_t kValueMask = (std::uint64_t{1} << 48) - 1;
constexpr unsigned kLowerCaseShift = 48;
constexpr std::uint64_t kTextLine = std::uint64_t{1} << 63;
// More buckets than this would cost more memory than they save in search steps.
constexpr int kMostBucketBits = 24;
// A bucket of up to this many keys stays in list order and is searched from its end: as quick as a
// binary search at that size, and sorting millions of small buckets would fetch every key once more
// from all over the list.
constexpr std::uint32_t kMostUnsorted = 8;

// For each byte: its value as a hexadecimal digit, kLowerDigit added for a-f; kNoDigit for any other.
constexpr std::uint8_t kLowerDigit = 0x10;
constexpr std::uint8_t kNoDigit = 0x80;
constexpr std::array<std::uint8_t, 256> kDigits = [] {
  std::array<std::uint8_t, 256> digits{};
  digits.fill(kNoDigit);
  for (int i = 0; i < 10; ++i) {
    digits['0' + i] = static_cast<std::uint8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    digits['A' + i] = static_cast<std::uint8_t>(10 + i);
    digits['a' + i] = static_cast<std::uint8_t>(kLowerDigit | (10 + i));
  }
  return digits;
}();

// A 12-digit hexadecimal line as its value, with a bit above it for each digit written in lower case.
// Without a branch per digit: key lists are digests, whose digits and letters follow no pattern.
std::optional<std::uint64_t> ParseKey(std::string_view line) {
  if (line.size() != kKeyLength) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  std::uint64_t lowerCase = 0;
  unsigned flags = 0;
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    const std::uint8_t digit = kDigits[static_cast<unsigned char>(line[i])];
    flags |= digit;
    value = value << 4 | (digit & 15U);
    lowerCase |= static_cast<std::uint64_t>((digit & kLowerDigit) != 0) << i;
  }
  if ((flags & kNoDigit) != 0) {
    return std::nullopt;
  }
  return value | lowerCase << kLowerCaseShift;
}

std::string SpellKey(std::uint64_t key) {
  std::string line(kKeyLength, '0');
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    const auto digit = static_cast<char>((key >> (4 * (kKeyLength - 1 - i))) & 15);
    const bool lowerCase = ((key >> (kLowerCaseShift + i)) & 1) != 0;
    line[i] =
        digit < 10 ? static_cast<char>('0' + digit) : static_cast<char>((lowerCase ? 'a' : 'A') + digit - 10);
  }
  return line;
}

constexpr unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// The order of two texts when ASCII letters are upper-cased; the same texts are equal as
// EqualsIgnoreAsciiCase sees them.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = UpperAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = UpperAscii(static_cast<unsigned char>(b[i]));
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

LookupList::LookupList(std::string_view text, Use use) {
  Builder builder(use);
  builder.Expect(text.size());
  builder.Append(text);
  *this = std::move(builder).Finish();
}

int LookupList::Find(std::string_view text) const {
  if (keyed_) {
    const std::optional<std::uint64_t> key = ParseKey(text);
    return key ? FindKey(*key & kValueMask) : FindText(text);
  }
  std::string spelled;
  for (std::size_t position = lines_.Size(); position-- > 0;) {
    if (EqualsIgnoreAsciiCase(lines_.Line(position, spelled), text)) {
      return static_cast<int>(position);
    }
  }
  return -1;
}

int LookupList::FindKey(std::uint64_t value) const {
  if (keyOrder_.empty()) {
    return -1;
  }
  const std::uint32_t bucket = BucketOf(value);
  const auto first = keyOrder_.begin() + buckets_[bucket];
  const auto last = keyOrder_.begin() + buckets_[bucket + 1];
  if (last - first <= kMostUnsorted) {
    for (auto k = last; k != first;) {
      --k;
      if ((keys_[*k] & kValueMask) == value) {
        return static_cast<int>(*k);
      }
    }
    return -1;
  }
  const auto after =
      std::upper_bound(first, last, value, [this](std::uint64_t wanted, std::uint32_t position) {
        return wanted < (keys_[position] & kValueMask);
      });
  if (after == first || (keys_[*(after - 1)] & kValueMask) != value) {
    return -1;
  }
  return static_cast<int>(*(after - 1));
}

int LookupList::FindText(std::string_view text) const {
  std::string spelled;
  const auto after = std::upper_bound(textOrder_.begin(), textOrder_.end(), text,
                                      [&](std::string_view wanted, std::uint32_t line) {
                                        return CompareIgnoringCase(wanted, lines_.Line(line, spelled)) < 0;
                                      });
  if (after == textOrder_.begin() || !EqualsIgnoreAsciiCase(lines_.Line(*(after - 1), spelled), text)) {
    return -1;
  }
  return static_cast<int>(textPositions_[*(after - 1)]);
}

std::string LookupList::operator[](std::size_t position) const {
  std::string spelled;
  if (!keyed_) {
    return std::string(lines_.Line(position, spelled));
  }
  const std::uint64_t key = keys_.at(position);
  if ((key & kTextLine) != 0) {
    return std::string(lines_.Line(static_cast<std::uint32_t>(key), spelled));
  }
  return SpellKey(key);
}

std::size_t LookupList::BytesUsed() const {
  return keys_.capacity() * sizeof(std::uint64_t) + lines_.BytesUsed() +
         (textPositions_.capacity() + keyOrder_.capacity() + buckets_.capacity() + textOrder_.capacity()) *
             sizeof(std::uint32_t);
}

// The key lines are ordered in two steps: a counting pass places each in the bucket of its top bits,
// in list order, then each bucket of more than kMostUnsorted keys is sorted by value. Keys are digests,
// spread evenly (two to a bucket on average), so nearly every bucket stays in list order; an uneven list
// only makes some buckets longer to search.
void LookupList::Order() {
  const std::size_t keyCount = keys_.size() - textPositions_.size();
  if (keyCount > 0) {
    const int bits = std::min(static_cast<int>(std::bit_width(keyCount >> 1)), kMostBucketBits);
    bucketShift_ = static_cast<unsigned>(48 - bits);
    // Bucket b is counted two places on, so that after the sum its entry one place on says where it
    // starts, and placing its keys there moves that entry on to where bucket b + 1 starts: the table
    // ends up as the starts of the buckets without a second one.
    const std::size_t entries = (std::size_t{1} << bits) + 2;
    buckets_.reserve(entries);
    platform::AdviseHugePages(buckets_.data(), entries * sizeof(std::uint32_t));
    buckets_.assign(entries, 0);
    // The passes below reach memory at random; the entries a few steps ahead are fetched meanwhile.
    constexpr std::size_t kAhead = 16;
    for (std::size_t position = 0; position < keys_.size(); ++position) {
      if (position + kAhead < keys_.size()) {
        __builtin_prefetch(&buckets_[BucketOf(keys_[position + kAhead] & kValueMask) + 2], 1);
      }
      if ((keys_[position] & kTextLine) == 0) {
        ++buckets_[BucketOf(keys_[position] & kValueMask) + 2];
      }
    }
    std::partial_sum(buckets_.begin(), buckets_.end(), buckets_.begin());
    keyOrder_.resize(keyCount);
    platform::AdviseHugePages(keyOrder_.data(), keyOrder_.size() * sizeof(std::uint32_t));
    // Where a key goes is known once its bucket's entry is in: the entries are fetched twice as far
    // ahead as the places they name.
    for (std::size_t position = 0; position < keys_.size(); ++position) {
      if (position + 2 * kAhead < keys_.size()) {
        __builtin_prefetch(&buckets_[BucketOf(keys_[position + 2 * kAhead] & kValueMask) + 1]);
      }
      if (position + kAhead < keys_.size()) {
        __builtin_prefetch(&keyOrder_[buckets_[BucketOf(keys_[position + kAhead] & kValueMask) + 1]], 1);
      }
      if ((keys_[position] & kTextLine) == 0) {
        keyOrder_[buckets_[BucketOf(keys_[position] & kValueMask) + 1]++] =
            static_cast<std::uint32_t>(position);
      }
    }
    buckets_.pop_back();
    const auto byValue = [this](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t x = keys_[a] & kValueMask;
      const std::uint64_t y = keys_[b] & kValueMask;
      return x < y || (x == y && a < b);
    };
    for (std::size_t bucket = 0; bucket + 1 < buckets_.size(); ++bucket) {
      if (buckets_[bucket + 1] - buckets_[bucket] > kMostUnsorted) {
        std::sort(keyOrder_.begin() + buckets_[bucket], keyOrder_.begin() + buckets_[bucket + 1], byValue);
      }
    }
  }
  textOrder_.resize(textPositions_.size());
  std::iota(textOrder_.begin(), textOrder_.end(), 0U);
  std::string left;
  std::string right;
  std::sort(textOrder_.begin(), textOrder_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int order = CompareIgnoringCase(lines_.Line(a, left), lines_.Line(b, right));
    return order < 0 || (order == 0 && a < b);
  });
}

LookupList::Builder::Builder(Use use) {
  list_.keyed_ = use == Use::kSearched;
}

void LookupList::Builder::Expect(std::size_t bytes) {
  // Reserved memory costs nothing until it is written, so the guesses err on the large side: growing a
  // vector of millions of entries would copy it.
  if (list_.keyed_) {
    list_.keys_.reserve(list_.keys_.size() + bytes / (kKeyLength + 1) + 1);
    platform::AdviseHugePages(list_.keys_.data(), list_.keys_.capacity() * sizeof(std::uint64_t));
  } else {
    list_.lines_.Reserve(list_.lines_.Size() + bytes / 16 + 1, bytes / 2 + 1);
  }
}

void LookupList::Builder::Append(std::string_view piece) {
  if (piece.empty()) {
    return;
  }
  std::size_t start = 0;
  if (afterCr_ && piece.front() == '\n') {
    start = 1;
  }
  afterCr_ = false;
  // The next CR and the next LF are each searched for once, as far as needed.
  std::size_t nextCr = piece.find('\r', start);
  std::size_t nextLf = piece.find('\n', start);
  while (true) {
    if (list_.keyed_ && partial_.empty()) {
      // Nearly every line of a key list is a key ended by CR LF or LF: such lines are taken where they
      // stand, without searching for their ends.
      start = AddKeyLines(piece, start);
      if (nextCr < start) {
        nextCr = piece.find('\r', start);
      }
      if (nextLf < start) {
        nextLf = piece.find('\n', start);
      }
    }
    if (nextCr == std::string_view::npos && nextLf == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(nextCr, nextLf);
    const std::string_view line = piece.substr(start, end - start);
    if (partial_.empty()) {
      AddLine(line);
    } else {
      partial_.append(line);
      AddLine(partial_);
      partial_.clear();
    }
    start = end + 1;
    if (end == nextCr) {
      if (start < piece.size() && piece[start] == '\n') {
        ++start;
      } else if (start == piece.size()) {
        afterCr_ = true;
      }
      nextCr = piece.find('\r', start);
    }
    if (nextLf < start) {
      nextLf = piece.find('\n', start);
    }
  }
  partial_.append(piece.substr(start));
}

std::size_t LookupList::Builder::AddKeyLines(std::string_view piece, std::size_t start) {
  while (start + kKeyLength < piece.size()) {
    std::size_t next = start + kKeyLength + 1;
    if (piece[start + kKeyLength] == '\r') {
      if (next == piece.size() || piece[next] != '\n') {
        break;  // a lone CR, or one whose LF may begin the next piece
      }
      ++next;
    } else if (piece[start + kKeyLength] != '\n') {
      break;
    }
    const std::optional<std::uint64_t> key = ParseKey(piece.substr(start, kKeyLength));
    if (!key) {
      break;
    }
    AddKey(*key);
    start = next;
  }
  return start;
}

void LookupList::Builder::AddKey(std::uint64_t key) {
  if (list_.Size() >= static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("list file too large");
  }
  list_.keys_.push_back(key);
}

void LookupList::Builder::AddLine(std::string_view line) {
  if (list_.Size() >= static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("list file too large");
  }
  if (!list_.keyed_) {
    list_.lines_.Add(line);
    return;
  }
  if (const std::optional<std::uint64_t> key = ParseKey(line)) {
    AddKey(*key);
    return;
  }
  list_.keys_.push_back(kTextLine | list_.lines_.Size());
  list_.textPositions_.push_back(static_cast<std::uint32_t>(list_.keys_.size() - 1));
  list_.lines_.Add(line);
}

LookupList LookupList::Builder::Finish() && {
  if (!partial_.empty()) {
    AddLine(partial_);
    partial_.clear();
  }
  list_.lines_.ReleaseUnused();
  list_.Order();
  return std::move(list_);
}

}  // namespace pexa::database
