#pragma once
// The text of an error one of libyal's libraries (libvmdk, libvhdi, ...) handed back, in one line,
// and the error freed: each error a call returns is the caller's to free, and one kept per failed
// read grows a long read of a damaged image without bound.

#include <cstddef>
#include <string>

namespace pexa::disk_image {

template <typename Error>
std::string TakeLibyalError(Error*& error, int (*print)(Error*, char*, std::size_t),
                            void (*release)(Error**)) {
  char text[512] = {};
  if (error != nullptr) {
    print(error, text, sizeof text);
    release(&error);
  }
  std::string line = text;
  for (char& c : line) {
    if (c == '\n') {
      c = ' ';
    }
  }
  return line;
}

}  // namespace pexa::disk_image
