#pragma once
// encode / decode: scrambling list lines with a family's start key, as an editor of list files needs.

#include <filesystem>
#include <string_view>

namespace pexa::sigtool {

// Transcodes standard input to standard output, one line at a time; returns the exit status. decode
// refuses (status 1, nothing written) input that encode cannot have written.
int Transcode(const std::filesystem::path& programDir, std::string_view verb, std::string_view family);

}  // namespace pexa::sigtool
