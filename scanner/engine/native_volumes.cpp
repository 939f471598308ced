/*
 * Answers the scan's requests about Windows paths by turning each into a native path through the
 * drive map and working on what lies there. In the walk a target the map cannot place is skipped
 * silently; in the two lookups such a path gives an empty result.
 */
#include "scanner/engine/native_volumes.h"

#include <utility>

#include "common/file_digest.h"
#include "platform/file_io.h"
#include "scanner/engine/detection.h"
#include "scanner/engine/native_file_pass.h"

namespace pexa::scanner {
namespace {

// A native file, by a path or by its name in a folder a walk holds open.
class NativeFile final : public VolumeFile {
 public:
  explicit NativeFile(platform::FileAt file) : file_(std::move(file)) {}
  [[nodiscard]] bool StartsWithMz() const override { return HasMzHeader(file_); }
  [[nodiscard]] std::string Digest() const override { return common::FileDigest(file_); }

 private:
  platform::FileAt file_;
};

}  // namespace

void NativeVolumes::ExamineFiles(const std::vector<std::string>& targets, const FilePassHooks& hooks) const {
  ExamineNativeFiles(drives_, targets, hooks);
}

void NativeVolumes::WalkFiles(const std::vector<std::string>& targets, const StepGate& step,
                              const VolumeFileVisitor& visit) const {
  FolderPass pass(step, [&visit](const std::string& path, const platform::FileAt& file) {
    // The file object is a temporary that ends with this call, so a visitor must not keep a
    // reference to it.
    visit(path, NativeFile(file));
  });
  for (const std::string& target : targets) {
    if (auto native = drives_.ToNative(target)) {
      pass.Walk(target, *native);
    }
  }
}

std::unique_ptr<VolumeFile> NativeVolumes::FindFile(std::string_view windowsPath) const {
  const std::optional<std::filesystem::path> native = drives_.ToNative(windowsPath);
  // The map's answer is tested before it is dereferenced; a folder at the path gives null too.
  if (!native || platform::KindOf(*native) != platform::FileKind::File) {
    return nullptr;
  }
  return std::make_unique<NativeFile>(*native);
}

std::optional<std::string> NativeVolumes::FindFolder(std::string_view windowsPath) const {
  // Resolved rather than merely mapped, since both forms are needed: the native path for the kind
  // test, the Windows one to return.
  std::optional<platform::ResolvedPath> resolved = drives_.Resolve(windowsPath);
  if (!resolved || platform::KindOf(resolved->native) != platform::FileKind::Directory) {
    return std::nullopt;
  }
  return std::move(resolved->windows);
}

}  // namespace pexa::scanner
