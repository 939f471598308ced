#pragma once
// Files as the product reads them: opened so that other processes may go on reading and writing them
// (Linux never takes a sharing lock, so every open is of that kind).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pexa::platform {

// An owned file descriptor; closes on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens a file (following symbolic links) for reading; an invalid descriptor on failure, errno set.
UniqueFd OpenSharedRead(const std::filesystem::path& file);

// Reads up to `count` bytes from the start of a file; fewer when the file is shorter or unreadable.
std::string ReadFirstBytes(const std::filesystem::path& file, std::size_t count);

// Reads a whole file into `content`; 0, or the errno of the failure.
int ReadWholeFile(const std::filesystem::path& file, std::string& content);

// Hands a file's content to `consume` block by block (the last call gets an empty block); 0, or the
// errno of the failure. Stops early, returning 0, when `consume` returns false.
int ReadBlocks(const std::filesystem::path& file,
               const std::function<bool(const unsigned char* data, std::size_t size)>& consume);

// Replaces a file with `content` through a temporary file beside it and a rename, so that a failure
// never leaves a half-written file and a reader sees the old content or the new, never a mix; 0, or the
// errno of the failure. The temporary file has a name of its own for each call (writers at once do not
// share it) and is created exclusively, never through a link planted in the folder. A replaced file
// keeps its owner, group and mode (the owner only where the writer may give files away, as root may).
int ReplaceFile(const std::filesystem::path& file, std::string_view content);

enum class FileKind { Missing, File, Directory };

// What stands at a path, following symbolic links: a file is anything that is not a directory.
FileKind KindOf(const std::filesystem::path& path);

// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int error);

}  // namespace pexa::platform
