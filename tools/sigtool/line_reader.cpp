/*
 * Cuts a file into lines as its blocks arrive and calls back at each line's end. A line within one
 * block is passed as a view of that block; one that crosses blocks is gathered in a string first.
 * Either way the text is good only during the call, so a callback must copy what it keeps.
 */
#include "tools/sigtool/line_reader.h"

#include <string>

#include "common/file_error.h"
#include "platform/file_io.h"

namespace pexa::sigtool {

void ForEachLine(const std::filesystem::path& file,
                 const std::function<void(std::string_view text, std::uint64_t number)>& line) {
  int error = 0;
  const platform::UniqueFd fd = platform::OpenSharedRead(file, error);
  if (!fd.Valid()) {
    throw common::FileOpenError(file, error);
  }
  std::uint64_t number = 0;
  std::string pending;   // a line begun in an earlier block
  bool afterCr = false;  // the last block ended with CR: an LF first in the next belongs to it
  error = platform::ReadBlocksFrom(fd.Get(), [&](const unsigned char* data, std::size_t size) {
    std::string_view block(reinterpret_cast<const char*>(data), size);
    if (afterCr && !block.empty() && block.front() == '\n') {
      block.remove_prefix(1);
    }
    afterCr = false;
    while (!block.empty()) {
      const std::size_t end = block.find_first_of("\r\n");
      if (end == std::string_view::npos) {
        pending.append(block);
        break;
      }
      if (pending.empty()) {
        line(block.substr(0, end), ++number);
      } else {
        pending.append(block.substr(0, end));
        line(pending, ++number);
        pending.clear();
      }
      // CR LF counts as one end: for "a\r\nb" one character goes here and two below, which leaves
      // "b". When the CR closes the block, afterCr puts that off to the next one.
      if (block[end] == '\r') {
        if (end + 1 == block.size()) {
          afterCr = true;
        } else if (block[end + 1] == '\n') {
          block.remove_prefix(1);
        }
      }
      block.remove_prefix(end + 1);
    }
    return true;
  });
  if (error != 0) {
    throw common::FileOpenError(file, error);
  }
  if (!pending.empty()) {
    line(pending, ++number);
  }
}

}  // namespace pexa::sigtool
