#pragma once
// The walk every scan makes of a folder tree: the pattern dir + "\*.*" over every attribute, depth
// first (a folder is walked as soon as it is met, before the next entry), while the job runs.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/directory.h"
#include "platform/file_io.h"

namespace pexa::scanner {

// Between two entries: waits while the job is paused; false once it is stopped.
using StepGate = std::function<bool()>;

// Called for every entry that is not a folder, with its Windows-form path and the file, named inside
// its open folder so that it can be read whatever the length of its native path (valid for the call).
using FileVisitor = std::function<void(const std::string& path, const platform::FileAt& file)>;

// Called for every folder the walk could not list, with the error that stopped it.
using UnlistedVisitor = std::function<void(const std::string& path, int error)>;

// Called whenever the walk goes into a folder or back up out of one (see platform::FolderWalk).
using MovedVisitor = std::function<void()>;

// The walks of one pass of a scan (the counting pass, the file pass, the known folders). Over all its
// walks a folder is entered at most once; pseudo file systems and links to folders are not entered
// (see platform::FolderWalk).
class FolderPass {
 public:
  FolderPass(StepGate step, FileVisitor visit, UnlistedVisitor unlisted = {}, MovedVisitor moved = {});

  // Walks `dir` (Windows form) whose native folder is `native`. A folder that cannot be listed
  // contributes nothing but its report.
  void Walk(const std::string& dir, const std::filesystem::path& native);

 private:
  platform::FolderWalk::Visitor visitor_;
  platform::FolderWalk walk_;
};

}  // namespace pexa::scanner
