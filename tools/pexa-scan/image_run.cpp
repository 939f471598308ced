#include "tools/pexa-scan/image_run.h"

#include "common/path_tokens.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "scanner/engine/image_coverage.h"
#include "tools/pexa-scan/image_keys.h"

namespace pexa::cli {

common::Result<RunImage> OpenRunImage(const std::filesystem::path& file,
                                      std::span<const disk_image::BitLockerKey> keys,
                                      const disk_image::KeyPrompt& ask) {
  common::Result<disk_image::DiskImage> opened = disk_image::DiskImage::Open(file, keys, ask);
  if (!opened) {
    return opened.Failure();
  }
  auto image = std::make_shared<const disk_image::DiskImage>(std::move(opened).Value());
  return RunImage{file, std::make_shared<const scanner::ImageVolumes>(std::move(image))};
}

common::Result<RunImage> OpenImageOfRun(const Options& options) {
  auto keys = ReadImageKeys(options.imageKeys);
  if (!keys) {
    return keys.Failure();
  }
  return OpenRunImage(*options.image, *keys,
                      keys->empty() ? TerminalKeyPrompt(*options.image) : disk_image::KeyPrompt{});
}

common::FolderTable ImageFolderTable(const RunImage& image) {
  // The login name of this machine is rarely a profile of the image: without $PEXA_WINUSER the
  // image's only profile is taken.
  return common::BuildFolderTable(
      platform::SpecialFolders(image.volumes->Folders(), platform::Environment("PEXA_WINUSER").value_or("")));
}

std::optional<std::vector<std::string>> ImageModeTargets(common::ScanMode mode,
                                                         const common::FolderTable& folders,
                                                         const RunImage& image) {
  switch (mode) {
    case common::ScanMode::Quick:
      return std::vector<std::string>{common::ExpandToken(folders, "W")};
    case common::ScanMode::Full: {
      std::vector<std::string> drives;
      for (const char letter : image.volumes->Letters()) {
        drives.push_back(std::string{letter, ':'});
      }
      return drives;
    }
    case common::ScanMode::Custom:
      break;
  }
  return std::nullopt;
}

scanner::ScanCoverage ImageCoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                      const RunImage& image, const common::FolderTable& folders) {
  return scanner::PlanImageCoverage(mode, targets, *image.volumes, folders, image.file);
}

}  // namespace pexa::cli
