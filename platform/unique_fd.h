#pragma once
// The handles every file call of the platform takes: an owned descriptor, a file named by a path or by
// a name inside a folder held open, and the errors the platform adds to errno's.

#include <filesystem>
#include <string>
#include <utility>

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

  // A second descriptor of what `fd` names (close-on-exec); invalid when none can be made.
  static UniqueFd Duplicate(int fd);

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

// A file to read: a path as it stands, or a name inside a folder the caller holds open. A walk names
// its files by their folder's descriptor, so neither the length of the full path nor a change to the
// folders above matters.
struct FileAt {
  // Implicit, so that a path can be passed wherever a file is read.
  FileAt(std::filesystem::path path) : name(std::move(path)) {}
  FileAt(const char* path) : name(path) {}
  FileAt(int folder, std::filesystem::path nameInFolder) : folderFd(folder), name(std::move(nameInFolder)) {}

  int folderFd = -1;  // -1: `name` is a path, absolute or relative to the working folder
  std::filesystem::path name;
  // Set by a walk whose folder listing named a regular file here, not a link: the type was just read
  // with the name, so the open skips asking for it again (what was opened is still checked).
  bool listedRegular = false;
};

// The error of a read that found no regular file (a FIFO, socket or device; a folder gives EISDIR).
inline constexpr int kNotRegularFile = -1;
// The error of an open below a folder that a symbolic link would have led out of that folder.
inline constexpr int kLinkLeadsOut = -2;
// The error of an open below a folder that allows no symbolic link on the way, where one stood.
inline constexpr int kLinkNotFollowed = -3;

// The system's text for an errno value ("No such file or directory"), or for kNotRegularFile,
// kLinkLeadsOut and kLinkNotFollowed.
std::string SystemErrorText(int error);

}  // namespace pexa::platform
