// The image layer of pexa-scan-image: the run's disk image opened through The Sleuth Kit.

#include "tools/pexa-scan/image_run.h"

#include "common/disk_image/disk_image.h"
#include "common/path_tokens.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "scanner/engine/image_coverage.h"
#include "scanner/engine/image_volumes.h"
#include "tools/pexa-scan/image_drives.h"
#include "tools/pexa-scan/image_keys.h"
#include "tools/pexa-scan/scan_targets.h"

namespace pexa::cli {

namespace {

class OpenedImage final : public RunImage {
 public:
  OpenedImage(std::filesystem::path file, std::shared_ptr<const scanner::ImageVolumes> volumes)
      : file_(std::move(file)), volumes_(std::move(volumes)) {}

  [[nodiscard]] std::shared_ptr<const scanner::Volumes> Volumes() const override { return volumes_; }

  void PrintDrives() const override { PrintImageDrives(volumes_->Image()); }

  [[nodiscard]] common::FolderTable Folders() const override {
    // The login name of this machine is rarely a profile of the image: without $PEXA_WINUSER the
    // image's only profile is taken.
    return common::BuildFolderTable(
        platform::SpecialFolders(volumes_->Folders(), platform::Environment("PEXA_WINUSER").value_or("")));
  }

  [[nodiscard]] std::optional<std::string> UnusableTarget(const std::string& target) const override {
    if (auto reason = UnusableName(target)) {
      return reason;
    }
    std::string reason = scanner::UnusableImageTarget(target, *volumes_);
    return reason.empty() ? std::nullopt : std::optional(std::move(reason));
  }

  [[nodiscard]] std::optional<std::vector<std::string>> ModeTargets(
      common::ScanMode mode, const common::FolderTable& folders) const override {
    switch (mode) {
      case common::ScanMode::Quick:
        return std::vector<std::string>{common::ExpandToken(folders, "W")};
      case common::ScanMode::Full: {
        std::vector<std::string> drives;
        for (const char letter : volumes_->Letters()) {
          drives.push_back(std::string{letter, ':'});
        }
        return drives;
      }
      case common::ScanMode::Custom:
        break;
    }
    return std::nullopt;
  }

  [[nodiscard]] scanner::ScanCoverage CoverageOf(common::ScanMode mode,
                                                 const std::vector<std::string>& targets,
                                                 const common::FolderTable& folders) const override {
    return scanner::PlanImageCoverage(mode, targets, *volumes_, folders, file_);
  }

 private:
  std::filesystem::path file_;
  std::shared_ptr<const scanner::ImageVolumes> volumes_;
};

}  // namespace

common::Result<std::unique_ptr<const RunImage>> OpenImageOfRun(const Options& options) {
  auto keys = ReadImageKeys(options.imageKeys);
  if (!keys) {
    return keys.Failure();
  }
  common::Result<disk_image::DiskImage> opened = disk_image::DiskImage::Open(
      *options.image, *keys, keys->empty() ? TerminalKeyPrompt(*options.image) : disk_image::KeyPrompt{});
  if (!opened) {
    return opened.Failure();
  }
  auto image = std::make_shared<const disk_image::DiskImage>(std::move(opened).Value());
  return std::unique_ptr<const RunImage>(std::make_unique<const OpenedImage>(
      *options.image, std::make_shared<const scanner::ImageVolumes>(std::move(image))));
}

}  // namespace pexa::cli
