#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace pexa {

// A file that could not be opened or written. Its text is the one the user sees:
// Cannot open file "<full path>". <the system's reason>
class FileOpenError : public std::runtime_error {
 public:
  FileOpenError(const std::filesystem::path& file, int error);
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace pexa
