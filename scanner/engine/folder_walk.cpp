#include "scanner/engine/folder_walk.h"

namespace pexa::engine {

FolderPass::FolderPass(const platform::DriveMap& drives, StepGate step, FileVisitor visit,
                       UnlistedVisitor unlisted, MovedVisitor moved)
    : drives_(drives), visitor_{std::move(step), std::move(visit), std::move(unlisted), std::move(moved)} {}

void FolderPass::Walk(const std::string& dir, const std::filesystem::path& native) {
  std::filesystem::path driveRoot;
  if (dir.size() >= 2 && dir[1] == ':') {
    driveRoot = drives_.Target(dir[0]).value_or(std::filesystem::path());
  }
  walk_.Walk(dir, native, driveRoot, visitor_);
}

}  // namespace pexa::engine
