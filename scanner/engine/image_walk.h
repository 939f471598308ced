#pragma once
// The walk of folder trees inside a disk image's file systems, as a scan makes it: the entries of a
// folder in the order the file system keeps them, and a folder walked as soon as it is met, before the
// next entry. It hands its files over in runs, so that a pass can read each run in disk order before
// it walks on. Over all the targets of one walk a folder is entered at most once; a folder that is a
// reparse point (a junction such as "Documents and Settings") is never entered: its real folder is
// reached by its own path.

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/disk_image/image_entry.h"
#include "common/disk_image/image_file_system.h"

namespace pexa::scanner {

// A file the walk met: its Windows-form path, the file system it is on and its entry.
struct ImageWalkedFile {
  std::string path;
  const disk_image::ImageFileSystem* fileSystem = nullptr;
  disk_image::ImageEntry entry;
};

// A folder to walk: its Windows form as the target list names it, and where it is.
struct ImageWalkRoot {
  std::string path;
  const disk_image::ImageFileSystem* fileSystem = nullptr;
  disk_image::FileId folder = 0;
};

class ImageTreeWalk {
 public:
  // What the paths of one run may take at most: a crafted tree can give each of its files a path of
  // megabytes.
  static constexpr std::size_t kRunPathBytes = std::size_t{64} << 20;

  // Called for a folder the walk could not list, with the reason.
  using Unlisted = std::function<void(const std::string& path, const std::string& reason)>;

  ImageTreeWalk(std::vector<ImageWalkRoot> roots, Unlisted unlisted);

  // Walks on until `most` more files are in `files` (appended in walk order), their paths take
  // kRunPathBytes, or the walk has ended; `step` is asked before each folder is listed, and false ends
  // the walk. Whether any is left.
  bool Next(std::size_t most, std::vector<ImageWalkedFile>& files, const std::function<bool()>& step);

 private:
  // A folder being walked; its path is path_'s first pathLength characters while it is on top. One path
  // for all: a crafted tree thousands deep with long names would make the paths of every folder on
  // the stack add up to gigabytes.
  struct Folder {
    std::size_t pathLength;
    const disk_image::ImageFileSystem* fileSystem;
    std::vector<disk_image::ImageEntry> entries;
    std::size_t next = 0;
  };
  // Lists the folder at path_, if not entered before, onto the stack.
  void Enter(const disk_image::ImageFileSystem* fileSystem, disk_image::FileId folder);

  std::vector<ImageWalkRoot> roots_;
  std::size_t nextRoot_ = 0;
  Unlisted unlisted_;
  std::vector<Folder> stack_;
  std::string path_;
  std::set<std::pair<const disk_image::ImageFileSystem*, disk_image::FileId>> entered_;
  bool ended_ = false;
};

// Why a folder or file of an image could not be read, in the words a native drive's reasons use.
std::string ImageReadReason(const common::Error& error);

}  // namespace pexa::scanner
