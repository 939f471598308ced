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

// Opens a regular file (following symbolic links) for reading. Anything else (a FIFO, socket, device
// or folder) is refused without being opened (the file is checked and opened as one object, so a link
// flipped in between cannot lead the open elsewhere), and the open never waits, so nothing read through here
// can block forever or never end. An invalid descriptor on failure, with the errno (or
// kNotRegularFile, or EISDIR for a folder) in `error` when given.
// The size and identity of what was opened, when `opened` is given.
struct OpenedFile {
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
UniqueFd OpenSharedRead(const FileAt& file, int* error = nullptr, OpenedFile* opened = nullptr);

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

// Replaces a file with `content` through a temporary file beside it and a rename, so that a failure
// never leaves a half-written file and a reader sees the old content or the new, never a mix; 0, or the
// errno of the failure. The temporary file has a name of its own for each call (writers at once do not
// share it) and is created exclusively, never through a link planted in the folder. A replaced file
// keeps its owner, group and mode (the owner only where the writer may give files away, as root may).
int ReplaceFile(const std::filesystem::path& file, std::string_view content);

// A file written piece by piece that appears at its path only when complete: the pieces go into a
// temporary file beside it, named `<file><tag><random letters>` and created exclusively (never through a
// link planted in the folder), which Commit() renames over the file. Dropped without Commit(), the
// temporary file is removed, so a broken download never leaves half a file under the real name.
class PendingFile {
 public:
  // The temporary file, made with `mode` (less the umask); errno in `error` when it cannot be made.
  static PendingFile Create(const std::filesystem::path& file, std::string_view tag, unsigned mode,
                            int& error);

  PendingFile(PendingFile&& other) noexcept = default;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  [[nodiscard]] bool Valid() const { return fd_.Valid(); }
  [[nodiscard]] const std::filesystem::path& TemporaryPath() const { return temporary_; }
  // Adds bytes at the end; 0, or the errno of the failure.
  int Append(std::string_view bytes);
  // Puts the file in place; 0, or the errno of the failure (the temporary file is then gone).
  int Commit();

 private:
  PendingFile() = default;
  std::filesystem::path file_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Creates a new folder inside `parent` that only its owner may enter, under a name no other caller gets
// (`prefix` and random letters); its path, or the errno of the failure in `error`.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, int& error,
                                        std::string_view prefix = "pexa-");

// Creates a file that did not exist, with `mode` (less the umask); never opens an existing file or
// follows a link at the name. Given as a name inside a folder held open, the file lands in that very
// folder whatever has been renamed or swapped above it since. An invalid descriptor (opened for writing)
// on failure, with the errno in `error`.
UniqueFd CreateNewFile(const FileAt& file, unsigned mode, int& error);

// Opens a file for writing from its start, made when it is not there (with mode 0666 less the umask)
// and emptied when it is, as a shell's redirection does: a report or a list the user names, which may
// also be a terminal or a pipe. An invalid descriptor on failure, with the errno in `error`.
UniqueFd CreateOrTruncate(const std::filesystem::path& file, int& error);

// Holds a folder open (following a link at its path), so that files are made in it by name through
// CreateNewFile(FileAt(folder, name)). An invalid descriptor on failure, with the errno in `error`.
UniqueFd OpenFolder(const std::filesystem::path& folder, int& error);

// Writes all of `data` at the descriptor's position; 0, or the errno of the failure.
int WriteAll(int fd, const void* data, std::size_t size);

// Asks the system to start writing what was written to `fd` so far out to the disk, without waiting for
// it: a large file written piece by piece is then mostly on the disk by the time RenameOver flushes it.
// A hint only; nothing fails when it is not taken.
void StartWriteBack(int fd);

// Puts the finished file `from` in the place of `to` (both in one file system) by a rename, after
// flushing it to the disk, so that a reader sees the old file or the new, never a mix. A regular file
// at `to` hands on its owner, group and mode as ReplaceFile's do. 0, or the errno of the failure.
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file the program made for one piece of work (a packed archive, a downloaded list) once the
// work is over. A file already gone, or one that cannot go, is no failure of the work itself.
void RemoveQuietly(const std::filesystem::path& file);

enum class FileKind { Missing, File, Directory };

// What stands at a path, following symbolic links: a file is anything that is not a directory.
FileKind KindOf(const std::filesystem::path& path);

// The system's text for an errno value ("No such file or directory"), or for kNotRegularFile,
// kLinkLeadsOut and kLinkNotFollowed.
std::string SystemErrorText(int error);

}  // namespace pexa::platform
