#pragma once
// The lines of a text file read block by block, never held whole: a source or a feed may hold tens of
// millions of lines, far more than the whole-file readers take.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace pexa::sigtool {

// Calls `line` with each line of `file` (without its end: CR LF, a lone CR or a lone LF) and its number
// from 1; a last line without an end counts when it is not empty. Throws common::FileOpenError when the
// file is no regular file or cannot be read.
void ForEachLine(const std::filesystem::path& file,
                 const std::function<void(std::string_view text, std::uint64_t number)>& line);

}  // namespace pexa::sigtool
