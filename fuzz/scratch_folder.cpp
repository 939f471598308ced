#include "fuzz/scratch_folder.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace pexa::fuzz {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
    : path_(fs::temp_directory_path() / ("pexa-fuzz-" + std::to_string(::getpid()))) {
  // What a crashed earlier run of the same process id left behind must not leak into this input.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path ScratchFolder::Write(const fs::path& relative, std::string_view bytes) const {
  fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    throw std::runtime_error("cannot write the fuzz input " + file.string());
  }
  return file;
}

}  // namespace pexa::fuzz
