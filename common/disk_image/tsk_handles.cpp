/*
 * Turns The Sleuth Kit's pending error into one trimmed line, copied before the reset clears the
 * library's text.
 */
#include "common/disk_image/tsk_handles.h"

namespace pexa::disk_image {

std::string TakeTskError() {
  const char* text = tsk_error_get();
  std::string line = text != nullptr ? text : "";
  tsk_error_reset();
  for (char& c : line) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  // Line ends are spaces by now, so those at the end go too.
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}

}  // namespace pexa::disk_image
