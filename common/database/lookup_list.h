#pragma once
// A lookup list: the lines of a list file in file order, reached by position, with a hash index over
// whole lines that ignores letter case. Of several equal lines the last one is found. The lines live in
// one block of text and the index holds only positions, so a list of a million keys stays small.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pexa {

class LookupList {
 public:
  LookupList() = default;
  // Takes a whole list text; lines end with CR LF, a lone CR or a lone LF.
  explicit LookupList(std::string text);

  // The position of the last line equal to `text` ignoring ASCII case, or -1.
  [[nodiscard]] int Find(std::string_view text) const;
  [[nodiscard]] bool Contains(std::string_view text) const { return Find(text) >= 0; }

  [[nodiscard]] std::size_t Size() const { return lines_.size(); }
  [[nodiscard]] bool Empty() const { return lines_.empty(); }
  [[nodiscard]] std::string_view operator[](std::size_t position) const;

  // Memory held, for the benchmarks.
  [[nodiscard]] std::size_t BytesUsed() const;

 private:
  struct Line {
    std::uint32_t offset;
    std::uint32_t length;
  };
  [[nodiscard]] std::string_view LineAt(std::size_t position) const;
  void Insert(std::uint32_t position, std::uint64_t hash);

  std::string text_;
  std::vector<Line> lines_;
  // Open addressing. Each slot keeps part of its line's hash, so that a probe compares text only when
  // that part agrees: the text lies far away in memory and would cost a cache miss per step.
  struct Slot {
    std::uint32_t position;  // line position + 1, 0 for an empty slot
    std::uint32_t tag;
  };
  std::vector<Slot> slots_;
};

}  // namespace pexa
