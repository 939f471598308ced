#pragma once
// Directory listing with the semantics of FindFirstFile(dir + "\*.*") over every attribute: "." and
// ".." come first (callers skip them), then every entry in the order the file system returns them,
// hidden ones included, each with its size and whether it is a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file_io.h"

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

// Depth-first walks of folder trees, as a scan makes them: the entries of a folder in the order the file
// system returns them, and a folder walked as soon as it is met, before the next entry.
//
// Over all the walks made with one object (the targets of one scan pass), a folder is entered at most
// once (by device and inode). Pseudo file systems (/proc, /sys, /dev, /run, and anything of their kinds,
// such as /dev/pts or /dev/shm) are never entered. A symbolic link to a folder is never entered, inside
// the drive or out of it: Windows' junctions ("Documents and Settings" → "Users", as ntfs-3g shows
// them) would otherwise have the walk report files by a path that removal, which follows no link,
// cannot use; the real folder is reached by its own path. A link to a file is visited as the file, by
// the link's path. The walk's root itself is taken as given, links included.
//
// Folders are held open by descriptor and named relative to their parent, so a tree deeper than any
// path the system accepts is walked whole, with a bounded number of descriptors open.
class FolderWalk {
 public:
  struct Visitor {
    // Before every entry; false ends the walk at once.
    std::function<bool()> step;
    // Every entry that is not a folder: its Windows-form path and the file, named inside its open folder
    // (valid for the call only). The walk states no file: what a visitor needs it learns by opening it.
    std::function<void(const std::string& path, const FileAt& file)> file;
    // A folder the walk meant to enter but could not list (no access, vanished, an I/O error), and the
    // error that stopped it.
    std::function<void(const std::string& path, int error)> unlisted;
    // Whenever the walk goes into a folder or back up out of one: from here on, the descriptor the files
    // are named in may be a number that named another folder before.
    std::function<void()> moved;
  };

  // Walks the native folder `nativeDir`, whose Windows form is `windowsDir`.
  void Walk(const std::string& windowsDir, const std::filesystem::path& nativeDir, const Visitor& visitor);

  // Folders held open at once by one walk, besides its root (at most).
  static constexpr std::size_t kOpenFolders = 32;

 private:
  struct FolderId {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const FolderId&) const = default;
  };
  struct FolderIdHash {
    std::size_t operator()(const FolderId& id) const noexcept {
      return id.device * 0x9E3779B97F4A7C15ULL ^ id.inode;
    }
  };
  class Tree;

  std::unordered_set<FolderId, FolderIdHash> entered_;
};

}  // namespace pexa::platform
