#pragma once
// Directory listing with the semantics of FindFirstFile(dir + "\*.*") over every attribute: "." and
// ".." come first (callers skip them), then every entry in the order the file system returns them,
// hidden ones included, each with its size and whether it is a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pexa::platform {

struct DirEntry {
  std::string name;        // Windows form (a backslash in the native name shows as U+F05C)
  std::string nativeName;  // as it stands on disk
  bool isDirectory = false;
  std::uint64_t size = 0;  // of the file a symbolic link points to; 0 for folders and dangling links
};

// Calls `visit` for each entry of the native folder until it returns false. Returns false when the
// folder cannot be listed (missing, no access, not a folder). A symbolic link counts as what it points
// to; a dangling one as an empty file.
bool ListDirectory(const std::filesystem::path& nativeDir, const std::function<bool(const DirEntry&)>& visit);

// The folders of one recursive walk, root to current. A folder is entered only when it is not a pseudo
// file system the walk must never leave for (/proc, /sys, /dev, /run and anything of kind proc or sysfs)
// and is not already on the walk (a symbolic-link loop, or a Wine prefix met again through Z:).
class WalkTrail {
 public:
  class Step {
   public:
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    Step(Step&& other) noexcept : trail_(std::exchange(other.trail_, nullptr)) {}
    Step& operator=(Step&&) = delete;
    ~Step() {
      if (trail_ != nullptr) {
        trail_->folders_.pop_back();
      }
    }
    [[nodiscard]] bool Entered() const { return trail_ != nullptr; }
    explicit operator bool() const { return Entered(); }

   private:
    friend class WalkTrail;
    explicit Step(WalkTrail* trail) : trail_(trail) {}
    WalkTrail* trail_;
  };

  // Enters a folder for as long as the returned step lives; a step that did not enter is false.
  [[nodiscard]] Step Enter(const std::filesystem::path& nativeDir);

 private:
  struct FolderId {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const FolderId&) const = default;
  };
  std::vector<FolderId> folders_;
};

}  // namespace pexa::platform
