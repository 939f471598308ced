#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace pexa::common {

// A file that could not be opened or written. Its text is the one the user sees:
// Cannot open file "<full path>". <the system's reason>
class FileOpenError : public std::runtime_error {
 public:
  FileOpenError(const std::filesystem::path& file, int error);
  // For a file that opened but whose content is unusable (a damaged archive); `reason` ends the text.
  FileOpenError(const std::filesystem::path& file, const std::string& reason);
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace pexa::common
