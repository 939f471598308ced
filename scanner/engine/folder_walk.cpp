/*
 * Bundles one pass's callbacks into a visitor and reuses one walker for every root, so its state
 * spans the walks.
 */
#include "scanner/engine/folder_walk.h"

namespace pexa::scanner {

FolderPass::FolderPass(StepGate step, FileVisitor visit, UnlistedVisitor unlisted, MovedVisitor moved)
    : visitor_{std::move(step), std::move(visit), std::move(unlisted), std::move(moved)} {}

void FolderPass::Walk(const std::string& dir, const std::filesystem::path& native) {
  walk_.Walk(dir, native, visitor_);
}

}  // namespace pexa::scanner
