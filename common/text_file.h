#pragma once
// Text files of the product: single-byte text read and written whole. Writers end every line with
// CR LF; readers accept CR LF, a lone CR or a lone LF.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_error.h"

namespace pexa {

// The lines of a text; a last line without an end counts, and no empty line follows a final end.
std::vector<std::string> SplitTextLines(std::string_view text);

// The whole content of a file; throws FileOpenError.
std::string ReadWholeFile(const std::filesystem::path& file);

// The lines of a text file; throws FileOpenError.
std::vector<std::string> ReadTextLines(const std::filesystem::path& file);

// Replaces a file with the given content, through a temporary file and a rename so that a failure
// never leaves a half-written file; throws FileOpenError.
void WriteWholeFile(const std::filesystem::path& file, std::string_view content);

// Replaces a file with the lines, each ended by CR LF (an empty list gives an empty file).
void WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace pexa
