/*
 * Walks folder trees depth first with a stack of its own instead of recursion, so a very deep tree
 * does not use up the thread's stack. Each call to Next resumes where the last one stopped: it
 * takes entries from the top folder, goes into subfolders at once, and starts the next root when
 * the stack is empty. Once ended, the walk stays ended.
 */
#include "scanner/engine/image_walk.h"

namespace pexa::scanner {

namespace attribute = disk_image::windows_attribute;

ImageTreeWalk::ImageTreeWalk(std::vector<ImageWalkRoot> roots, Unlisted unlisted)
    : roots_(std::move(roots)), unlisted_(std::move(unlisted)) {}

void ImageTreeWalk::Enter(const disk_image::ImageFileSystem* fileSystem, disk_image::FileId folder) {
  // The folder is marked before it is listed, so one that fails is reported once and not tried
  // again. The file system is part of the key because two of them can use the same number.
  if (!entered_.emplace(fileSystem, folder).second) {
    return;
  }
  common::Result<std::vector<disk_image::ImageEntry>> entries = fileSystem->List(folder);
  if (!entries) {
    if (unlisted_) {
      unlisted_(path_, ImageReadReason(entries.Failure()));
    }
    return;
  }
  stack_.push_back({path_.size(), fileSystem, std::move(*entries)});
}

bool ImageTreeWalk::Next(std::size_t most, std::vector<ImageWalkedFile>& files,
                         const std::function<bool()>& step) {
  std::size_t added = 0;
  std::size_t pathBytes = 0;
  while (!ended_ && added < most && pathBytes < kRunPathBytes) {
    if (stack_.empty()) {
      if (nextRoot_ == roots_.size()) {
        ended_ = true;
        break;
      }
      if (!step()) {
        ended_ = true;
        break;
      }
      ImageWalkRoot& root = roots_[nextRoot_++];
      // "C:" and "C:\" both name the drive's root; its files are "C:\name".
      if (!root.path.empty() && root.path.back() == '\\') {
        root.path.pop_back();
      }
      path_ = std::move(root.path);
      Enter(root.fileSystem, root.folder);
      continue;
    }
    Folder& folder = stack_.back();
    if (folder.next == folder.entries.size()) {
      stack_.pop_back();
      continue;
    }
    disk_image::ImageEntry& entry = folder.entries[folder.next++];
    // Subfolders leave their names on path_: back in C:\a after C:\a\b, a pathLength of 4 cuts it
    // to C:\a again.
    path_.resize(folder.pathLength);
    if (!entry.isFolder) {
      // The braces are evaluated left to right, so the name is read before the entry is moved
      // away.
      files.push_back({path_ + "\\" + entry.name, folder.fileSystem, std::move(entry)});
      ++added;
      pathBytes += files.back().path.size();
      continue;
    }
    if (entry.Has(attribute::kReparsePoint)) {
      continue;  // a junction or a link to a folder
    }
    if (!step()) {
      ended_ = true;
      break;
    }
    path_ += "\\" + entry.name;
    const disk_image::ImageFileSystem* fileSystem = folder.fileSystem;
    Enter(fileSystem, entry.id);  // may move the stack: `folder` is not used after
  }
  return !ended_;
}

std::string ImageReadReason(const common::Error& error) {
  switch (error.kind) {
    case common::ErrorKind::Unreadable:
    case common::ErrorKind::Damaged:
      return "I/O error";
    default:
      return error.text;
  }
}

}  // namespace pexa::scanner
