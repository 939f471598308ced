#pragma once
// A folder of the caller's own for work in progress, gone with everything in it however the work ends.

#include <filesystem>
#include <string_view>
#include <utility>

namespace pexa::platform {

// Made by MakePrivateFolder: inside `parent`, only its owner may enter it, and its name (`prefix` and
// random letters) is no other caller's. Removed on destruction with whatever is left in it; links in
// it are removed, never followed.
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

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace pexa::platform
