#pragma once
// Files as the product writes them: made new and never through a link planted at the name, and put in
// place whole, so that a reader sees the old content or the new, never a mix.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/unique_fd.h"

namespace pexa::platform {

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

// Removes the entry `file` names (a name in a folder held open, or a path) that is not a folder: a link
// is removed, never followed. 0, or the errno of the failure (ENOENT when nothing stood there).
int RemoveEntry(const FileAt& file);

// Renames the entry `from` to `to` (names in folders held open, or paths, in one file system), replacing
// what stood at `to`; a link is moved, never followed. 0, or the errno of the failure.
int RenameEntry(const FileAt& from, const FileAt& to);

// Copies the open regular file `from`, from its start to its end (read at offsets: its position is left
// as it is), to the end of `to` and flushes `to` to the disk. 0, or the errno of the failure: EFBIG once
// `from` holds more than `limit` bytes.
int CopyFileTo(int from, int to, std::uint64_t limit);

// Deletes a file the program made for one piece of work (a packed archive, a downloaded list) once the
// work is over. A file already gone, or one that cannot go, is no failure of the work itself.
void RemoveQuietly(const std::filesystem::path& file);
}  // namespace pexa::platform
