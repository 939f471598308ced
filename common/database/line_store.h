#pragma once
// Lines of text kept end to end in one block, reached by position. A line of upper-case hexadecimal
// digit pairs (every scrambled name is one) is kept as the bytes those pairs spell, half its size, and
// spelled out again when read: a list of millions of names is mostly such lines. A line equal to the one
// before it is kept once for the whole run: a set made from a public feed names tens of thousands of
// threats alike, one after another.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::database {

class LineStore {
 public:
  LineStore() { starts_.push_back(0); }

  // Throws std::length_error once the lines no longer fit in 2 GiB.
  void Add(std::string_view line);
  void Reserve(std::size_t lines, std::size_t bytes);
  // Gives back a reservation of which most went unused (runs of equal lines take far less than the
  // guess): what is reserved costs nothing until written, but it is counted as memory held.
  void ReleaseUnused();

  [[nodiscard]] std::size_t Size() const { return size_; }
  // The line at `position` as added; throws std::out_of_range beyond the last one. `spelled` holds a
  // packed line while the view is used.
  [[nodiscard]] std::string_view Line(std::size_t position, std::string& spelled) const;

  [[nodiscard]] std::size_t BytesUsed() const {
    return bytes_.capacity() + starts_.capacity() * 4 + runStarts_.capacity() * 4 + last_.capacity();
  }

 private:
  void Store(std::string_view line);
  [[nodiscard]] std::size_t StoredIndex(std::size_t position) const;

  static constexpr std::uint32_t kPacked = 0x80000000U;
  std::string bytes_;
  // Where each stored line begins in bytes_, then where the last one ends; the top bit marks a packed
  // line.
  std::vector<std::uint32_t> starts_;
  // The position of the first line of each stored line's run; empty while no line has repeated the one
  // before it, when the stored lines are the lines.
  std::vector<std::uint32_t> runStarts_;
  std::string last_;  // the line added last, to tell a repeat
  std::size_t size_ = 0;
};

}  // namespace pexa::database
