#include "scanner/engine/folder_walk.h"

namespace pexa::engine {
namespace {

void Walk(const std::string& dir, const std::filesystem::path& native, const StepGate& step,
          const FileVisitor& visit, platform::WalkTrail& trail) {
  const auto entered = trail.Enter(native);
  if (!entered) {
    return;
  }
  platform::ListDirectory(native, [&](const platform::DirEntry& entry) {
    if (!step()) {
      return false;
    }
    if (entry.name == "." || entry.name == "..") {
      return true;
    }
    std::string path = dir + "\\" + entry.name;
    std::filesystem::path child = native / entry.nativeName;
    if (entry.isDirectory) {
      Walk(path, child, step, visit, trail);
    } else {
      visit(path, child, entry);
    }
    return true;
  });
}

}  // namespace

void WalkFolder(const std::string& dir, const std::filesystem::path& native, const StepGate& step,
                const FileVisitor& visit) {
  platform::WalkTrail trail;
  Walk(dir, native, step, visit, trail);
}

}  // namespace pexa::engine
