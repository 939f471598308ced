#pragma once
// Lines of text kept end to end in one block, reached by position. A line of upper-case hexadecimal
// digit pairs (every scrambled name is one) is kept as the bytes those pairs spell, half its size, and
// spelled out again when read: a list of millions of names is mostly such lines.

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

  [[nodiscard]] std::size_t Size() const { return starts_.size() - 1; }
  // The line at `position` as added; throws std::out_of_range beyond the last one. `spelled` holds a
  // packed line while the view is used.
  [[nodiscard]] std::string_view Line(std::size_t position, std::string& spelled) const;

  [[nodiscard]] std::size_t BytesUsed() const { return bytes_.capacity() + starts_.capacity() * 4; }

 private:
  static constexpr std::uint32_t kPacked = 0x80000000U;
  std::string bytes_;
  // Where each line begins in bytes_, then where the last one ends; the top bit marks a packed line.
  std::vector<std::uint32_t> starts_;
};

}  // namespace pexa::database
