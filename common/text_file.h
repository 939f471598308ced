#pragma once
// Text files of the product: single-byte text read and written whole. Writers end every line with
// CR LF; readers accept CR LF, a lone CR or a lone LF.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_error.h"

namespace pexa::common {

// The lines of a text; a last line without an end counts, and no empty line follows a final end.
std::vector<std::string> SplitTextLines(std::string_view text);

// The largest file read as a list or text file of the product. The biggest list of a database set is a
// few megabytes, so anything this large is not a list (or is /dev/zero-like) and is refused before it
// is read, instead of filling the memory.
inline constexpr std::uint64_t kListFileSizeCap = std::uint64_t{1} << 30;  // 1 GiB

// The whole content of a regular file of at most kListFileSizeCap bytes; throws FileOpenError (a FIFO,
// device or folder: "Not a regular file"; a larger file: "File too large").
std::string ReadWholeFile(const std::filesystem::path& file);

// The lines of a text file, read as ReadWholeFile does; throws FileOpenError.
std::vector<std::string> ReadTextLines(const std::filesystem::path& file);

// Replaces a file with the given content, through a temporary file and a rename so that a failure
// never leaves a half-written file; throws FileOpenError.
void WriteWholeFile(const std::filesystem::path& file, std::string_view content);

// Replaces a file with the lines, each ended by CR LF (an empty list gives an empty file). A line that
// holds a CR or LF would read back as two: the file is then left as it was and FileOpenError says why.
// Writers of entries leave such an entry out before (common/control_character.h); this is the last
// guard.
void WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace pexa::common
