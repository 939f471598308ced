/*
 * Reads and writes small text files whole, and turns failures of the platform calls into
 * FileOpenError. Reading goes from file to one string to lines; writing joins the lines in memory
 * and then replaces the file in one call.
 */
#include "common/text_file.h"

#include "common/escaped_field.h"
#include "platform/file_io.h"

namespace pexa::common {

FileOpenError::FileOpenError(const std::filesystem::path& file, int error)
    : std::runtime_error("Cannot open file \"" + file.string() + "\". " + platform::SystemErrorText(error)),
      file_(file) {}

FileOpenError::FileOpenError(const std::filesystem::path& file, const std::string& reason)
    : std::runtime_error("Cannot open file \"" + file.string() + "\". " + reason), file_(file) {}

// "a\r\n\nb" gives "a", "" and "b": the CR takes its LF with it, and the second LF ends an empty
// line.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      start = i + 1;
    }
  }
  // Text left after the last line end is a line of its own; with nothing left, no empty line is
  // added.
  if (start < text.size()) {
    lines.emplace_back(text.substr(start));
  }
  return lines;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::string content;
  if (const int error = platform::ReadWholeFile(file, content, kListFileSizeCap); error != 0) {
    throw FileOpenError(file, error);
  }
  return content;
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& file) {
  return SplitTextLines(ReadWholeFile(file));
}

void WriteWholeFile(const std::filesystem::path& file, std::string_view content) {
  if (const int error = platform::ReplaceFile(file, content); error != 0) {
    throw FileOpenError(file, error);
  }
}

void WriteTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) {
    // Lines are checked while the content is still only in memory, so a throw here leaves the file
    // on disk untouched.
    if (line.find_first_of("\r\n") != std::string::npos) {
      throw FileOpenError(file, "A line to be written holds a line break, so nothing was written: \"" +
                                    EscapedField(line) + "\"");
    }
    content += line;
    content += "\r\n";
  }
  WriteWholeFile(file, content);
}

}  // namespace pexa::common
