#pragma once
// A folder of the caller's own for work in progress, gone with everything in it however the work ends.

#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/file_io.h"

namespace pexa::platform {

// Made by MakePrivateFolder: inside `parent`, only its owner may enter it, and its name (`prefix` and
// random letters) is no other caller's. Removed on destruction with whatever is left in it; links in
// it are removed, never followed. The folder is held open from the moment it is made, so files are made
// in it by name through Fd() (CreateNewFile(FileAt(folder.Fd(), name))) and land in this very folder.
class PrivateFolder {
 public:
  // The folder, or an object that is not Valid() with the errno of the failure in `error` (nothing is
  // made then: a missing parent is not created).
  static PrivateFolder Create(const std::filesystem::path& parent, std::string_view prefix, int& error);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  [[nodiscard]] bool Valid() const { return !path_.empty(); }
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] int Fd() const { return fd_.Get(); }
  // Leaves the folder and what is in it in place when this object goes (for a program started from it
  // that outlives us); the descriptor is still held until then.
  void Keep() { kept_ = true; }

 private:
  PrivateFolder(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
  bool kept_ = false;
};

}  // namespace pexa::platform
