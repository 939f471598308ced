#pragma once
// The file systems of a disk image as the scan's volumes, by the drive letters the image gives them.
// Nothing is written to the image.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "platform/shell_folders.h"
#include "scanner/engine/image_walk.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

class ImageVolumes final : public Volumes {
 public:
  explicit ImageVolumes(std::shared_ptr<const disk_image::DiskImage> image);

  void ExamineFiles(const std::vector<std::string>& targets, const FilePassHooks& hooks) const override;
  void WalkFiles(const std::vector<std::string>& targets, const StepGate& step,
                 const VolumeFileVisitor& visit) const override;
  [[nodiscard]] std::unique_ptr<VolumeFile> FindFile(std::string_view windowsPath) const override;
  [[nodiscard]] std::optional<std::string> FindFolder(std::string_view windowsPath) const override;

  // The drive letters whose file systems can be read, A to Z.
  [[nodiscard]] std::vector<char> Letters() const;
  // The folders of those drives, for the special folders of the Windows installation on them.
  [[nodiscard]] platform::FolderSource Folders() const;
  [[nodiscard]] const disk_image::DiskImage& Image() const { return *image_; }

 private:
  struct Located {
    const disk_image::ImageFileSystem* fileSystem = nullptr;
    disk_image::FoundEntry found;
  };
  // The entry a Windows-form path names, on the drive of its letter.
  [[nodiscard]] std::optional<Located> Locate(std::string_view windowsPath) const;
  [[nodiscard]] std::vector<ImageWalkRoot> RootsOf(const std::vector<std::string>& targets) const;

  std::shared_ptr<const disk_image::DiskImage> image_;
};

}  // namespace pexa::scanner
