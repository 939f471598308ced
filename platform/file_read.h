#pragma once
// Files as the product reads them: opened so that other processes may go on reading and writing them
// (Linux never takes a sharing lock, so every open is of that kind).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace pexa::platform {

// Opens a regular file (following symbolic links) for reading. Anything else (a FIFO, socket, device
// or folder) is refused without being opened (the file is checked and opened as one object, so a link
// flipped in between cannot lead the open elsewhere), and the open never waits, so nothing read through here
// can block forever or never end. An invalid descriptor on failure, with the errno (or
// kNotRegularFile, or EISDIR for a folder) in `error`. The size and identity of what was opened, when
// `opened` is given.
struct OpenedFile {
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
UniqueFd OpenSharedRead(const FileAt& file, int& error, OpenedFile* opened = nullptr);

// Opens a file of a walk for reading. An entry its folder listed as a regular file is opened at once,
// without following a link and without asking what it is: a walk reads every file's first bytes, and
// most files need neither their size nor their identity, so the caller asks (DescribeOpened) only when it
// does, or when the read fails. Any other entry is checked first, as OpenSharedRead does.
UniqueFd OpenListedFile(const FileAt& file, int* error);
// The size and identity of an open regular file; nothing, with EISDIR, kNotRegularFile or the errno in
// `error`, for anything else.
std::optional<OpenedFile> DescribeOpened(int fd, int* error);

// The size of a file (following symbolic links), without opening it; nothing when it cannot be stated.
std::optional<std::uint64_t> SizeOf(const FileAt& file);

// The size and identity of a file (following symbolic links), without opening it; nothing when it
// cannot be stated.
std::optional<OpenedFile> Describe(const FileAt& file);

// Has `watcher` called on the calling thread each time one of its reads through the functions here is
// about to wait for its data (from the disk, or where the file system cannot say whether it would); an
// empty function ends the watch. A thread that only finds its files in memory never calls it.
void WatchReadWaits(std::function<void()> watcher);

// Reads from the descriptor's position until `size` bytes are in or the file ends; the count, or -errno.
long ReadUpTo(int fd, unsigned char* data, std::size_t size);
// The same, but content with `enough` bytes: each read still asks for all of `size`, so a short file is
// usually read in one call, with no second one to find its end.
long ReadAtLeast(int fd, unsigned char* data, std::size_t size, std::size_t enough);

// Reads from `offset` on, without moving the descriptor's position, until `size` bytes are in or the file
// ends; the count, or -errno.
long ReadUpToAt(int fd, std::uint64_t offset, unsigned char* data, std::size_t size);

// Reads up to `count` bytes from the start of a regular file into `bytes` (fewer when it is shorter);
// 0, or the error of the failure.
int ReadFirstBytes(const FileAt& file, std::size_t count, std::string& bytes);

// Files above this size are refused by ReadWholeFile unless the caller sets its own limit.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{1} << 30;

// Reads a whole regular file into `content`; 0, or the error of the failure. A file larger than
// `limit` is refused with EFBIG before its content is read (or as soon as it grows past the limit).
int ReadWholeFile(const FileAt& file, std::string& content, std::uint64_t limit = kWholeFileLimit);

// A whole file's bytes in a block that only the read fills: a packed list of a hundred megabytes is not
// cleared first just to be overwritten.
class FileBytes {
 public:
  [[nodiscard]] std::string_view View() const { return {data_.get(), size_}; }

  // Makes the block `size` bytes long, keeping what it holds up to there; where it starts.
  char* Resize(std::size_t size);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The same as above into FileBytes.
int ReadWholeFile(const FileAt& file, FileBytes& content, std::uint64_t limit = kWholeFileLimit);
// The same from an open regular file, from its current position to its end.
int ReadToEnd(int fd, FileBytes& content, std::uint64_t limit = kWholeFileLimit);

// Hands a regular file's content to `consume` block by block (the last call gets an empty block); 0, or
// the error of the failure. Stops early, returning 0, when `consume` returns false.
int ReadBlocks(const FileAt& file,
               const std::function<bool(const unsigned char* data, std::size_t size)>& consume);

// The same from an open descriptor, onward from its current position.
int ReadBlocksFrom(int fd, const std::function<bool(const unsigned char* data, std::size_t size)>& consume);

// Whether `file` is a regular file itself, not a link to one; false also when nothing stands there.
bool IsRegularEntry(const FileAt& file);

enum class FileKind { Missing, File, Directory };

// What stands at a path, following symbolic links: a file is anything that is not a directory.
FileKind KindOf(const std::filesystem::path& path);
}  // namespace pexa::platform
