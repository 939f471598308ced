#pragma once
// A lookup list: the lines of a list file in file order, reached by position, and searched for whole
// lines ignoring letter case; of several equal lines the last one is found.
//
// Nearly every line of a key list is a 12-digit hexadecimal key, so such a line is kept as a number (with
// the case of its letters) in a table ordered for search; any other line is kept as text beside it. A
// list read only by position (the names beside the keys) keeps no search order at all; a search there
// walks the lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/database/line_store.h"

namespace pexa::database {

class LookupList {
 public:
  enum class Use {
    kSearched,    // found by content: the key lists
    kByPosition,  // read by position only: the name lists and the lists no rule consults
  };

  // Makes a list from text that arrives in pieces.
  class Builder;

  LookupList() = default;
  // Takes a whole list text.
  explicit LookupList(std::string_view text, Use use = Use::kSearched);

  // The position of the last line equal to `text` ignoring ASCII case, or -1.
  [[nodiscard]] int Find(std::string_view text) const;
  [[nodiscard]] bool Contains(std::string_view text) const { return Find(text) >= 0; }

  [[nodiscard]] std::size_t Size() const { return keyed_ ? keys_.size() : lines_.Size(); }
  [[nodiscard]] bool Empty() const { return Size() == 0; }
  // The line as the file has it; throws std::out_of_range beyond the last one.
  [[nodiscard]] std::string operator[](std::size_t position) const;

  // Memory held, for the benchmarks.
  [[nodiscard]] std::size_t BytesUsed() const;

 private:
  void Order();
  [[nodiscard]] int FindKey(std::uint64_t value) const;
  [[nodiscard]] int FindText(std::string_view text) const;
  [[nodiscard]] std::uint32_t BucketOf(std::uint64_t value) const {
    return static_cast<std::uint32_t>(value >> bucketShift_);
  }

  bool keyed_ = false;
  // Keyed: per position, a key line's value in the low 48 bits and which of its 12 digits were lower
  // case in the 12 bits above, or kTextLine with the line's index in lines_.
  std::vector<std::uint64_t> keys_;
  // Keyed: the lines that are no key, and where each stands in the list. Otherwise every line.
  LineStore lines_;
  std::vector<std::uint32_t> textPositions_;
  // Keyed: the positions of the key lines by bucket of values (the top bits of a value), each bucket in
  // list order or, when it is large, ordered by value, then position; the first of them in each bucket;
  // the text lines ordered by upper-cased text, then position.
  std::vector<std::uint32_t> keyOrder_;
  std::vector<std::uint32_t> buckets_;
  unsigned bucketShift_ = 48;
  std::vector<std::uint32_t> textOrder_;
};

// Makes a list from text that arrives in pieces (a packed list as it inflates), so that the whole text is
// never held at once. Lines end with CR LF, a lone CR or a lone LF, also across pieces.
class LookupList::Builder {
 public:
  explicit Builder(Use use);
  // A hint: about how many bytes of text are to come.
  void Expect(std::size_t bytes);
  void Append(std::string_view piece);
  LookupList Finish() &&;

 private:
  void AddLine(std::string_view line);
  // Adds the key lines from `start` on up to the first line of any other kind; where that one starts.
  std::size_t AddKeyLines(std::string_view piece, std::size_t start);
  void AddKey(std::uint64_t key);

  LookupList list_;
  std::string partial_;   // a line begun in an earlier piece
  bool afterCr_ = false;  // the last piece ended with CR: an LF first in the next belongs to it
};

}  // namespace pexa::database
