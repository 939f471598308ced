#include "common/database/lookup_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <utility>

#include "platform/memory.h"
#include "platform/windows_path.h"

namespace pexa {
namespace {

using platform::EqualsIgnoreAsciiCase;

// Inline here: the hash runs over every byte of lists with millions of lines.
constexpr unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// FNV-1a over the upper-cased bytes, so that lines differing only in case share a slot chain.
std::uint64_t HashIgnoringCase(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= UpperAscii(static_cast<unsigned char>(c));
    hash *= 1099511628211ULL;
  }
  return hash ^ (hash >> 29);
}

std::uint32_t TagOf(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

}  // namespace

LookupList::LookupList(std::string text) : text_(std::move(text)) {
  if (text_.size() >= UINT32_MAX) {
    throw std::length_error("list file too large");
  }
  const auto size = static_cast<std::uint32_t>(text_.size());
  lines_.reserve(static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
  platform::AdviseHugePages(lines_.data(), lines_.capacity() * sizeof(Line));
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < size; ++i) {
    const char c = text_[i];
    if (c == '\r' || c == '\n') {
      lines_.push_back({start, i - start});
      if (c == '\r' && i + 1 < size && text_[i + 1] == '\n') {
        ++i;
      }
      start = i + 1;
    }
  }
  if (start < size) {
    lines_.push_back({start, size - start});
  }
  if (lines_.empty()) {
    return;
  }
  // At most half full, a power of two so that the probe wraps with a mask.
  const std::size_t slotCount = std::bit_ceil(lines_.size() * 2);
  slots_.reserve(slotCount);
  platform::AdviseHugePages(slots_.data(), slotCount * sizeof(Slot));
  slots_.assign(slotCount, Slot{0, 0});
  // Lines are hashed a batch ahead of their insertion and their slots fetched into the cache
  // meanwhile: with millions of lines nearly every first probe would otherwise wait for memory.
  constexpr std::size_t kBatch = 32;
  std::array<std::uint64_t, kBatch> hashes{};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t first = 0; first < lines_.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, lines_.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      hashes[i] = HashIgnoringCase(LineAt(first + i));
      __builtin_prefetch(&slots_[hashes[i] & mask], 1);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Insert(static_cast<std::uint32_t>(first + i), hashes[i]);
    }
  }
}

void LookupList::Insert(std::uint32_t position, std::uint64_t hash) {
  const std::string_view line = LineAt(position);
  const std::uint32_t tag = TagOf(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    Slot& candidate = slots_[slot];
    if (candidate.position == 0) {
      candidate = {position + 1, tag};
      return;
    }
    if (candidate.tag == tag && EqualsIgnoreAsciiCase(LineAt(candidate.position - 1), line)) {
      candidate.position = position + 1;  // a later equal line wins
      return;
    }
  }
}

int LookupList::Find(std::string_view text) const {
  if (slots_.empty()) {
    return -1;
  }
  const std::uint64_t hash = HashIgnoringCase(text);
  const std::uint32_t tag = TagOf(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot].position != 0; slot = (slot + 1) & mask) {
    const Slot& candidate = slots_[slot];
    if (candidate.tag == tag && EqualsIgnoreAsciiCase(LineAt(candidate.position - 1), text)) {
      return static_cast<int>(candidate.position - 1);
    }
  }
  return -1;
}

std::string_view LookupList::operator[](std::size_t position) const {
  return LineAt(position);
}

// Positions are checked, so that a position beyond the list throws instead of wrapping to another line.
std::string_view LookupList::LineAt(std::size_t position) const {
  const Line& line = lines_.at(position);
  return std::string_view(text_).substr(line.offset, line.length);
}

std::size_t LookupList::BytesUsed() const {
  return text_.capacity() + lines_.capacity() * sizeof(Line) + slots_.capacity() * sizeof(Slot);
}

}  // namespace pexa
