#pragma once
// A fuzz input on disk: the loaders under test read files, not memory, so each input is written into
// a folder of this process's own below the temporary folder and removed again after the run.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pexa::fuzz {

class ScratchFolder {
 public:
  // "pexa-fuzz-<pid>", created empty; the process id keeps parallel fuzzing jobs apart.
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

  // Writes the bytes to a file below the folder (creating its folders) and returns its path.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace pexa::fuzz
