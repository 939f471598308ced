/*
 * Opens a disk image as the source of a run and derives from it the special folders, the targets
 * and the coverage of the scan. OpenRunImage comes first, since the other functions read the
 * volumes it builds.
 */
#include "tools/pexa-scan/image_run.h"

#include "platform/process.h"
#include "platform/shell_folders.h"
#include "scanner/engine/image_coverage.h"

namespace pexa::cli {

common::Result<RunImage> OpenRunImage(const std::filesystem::path& file,
                                      std::span<const disk_image::BitLockerKey> keys,
                                      const disk_image::KeyPrompt& ask) {
  common::Result<disk_image::DiskImage> opened = disk_image::DiskImage::Open(file, keys, ask);
  if (!opened) {
    return opened.Failure();
  }
  // The opened image moves to the heap under shared ownership, so the volumes built on it can keep
  // it after this function returns.
  auto image = std::make_shared<const disk_image::DiskImage>(std::move(opened).Value());
  return RunImage{file, std::make_shared<const scanner::ImageVolumes>(std::move(image))};
}

common::FolderTable ImageFolderTable(const RunImage& image) {
  // The login name of this machine is rarely a profile of the image: without $PEXA_WINUSER the
  // image's only profile is taken.
  return common::BuildFolderTable(
      platform::SpecialFolders(image.volumes->Folders(), platform::Environment("PEXA_WINUSER").value_or("")));
}

std::vector<common::LeftOutEntry> WriteImageModeTargets(common::ScanMode mode,
                                                        const std::filesystem::path& programDir,
                                                        const common::FolderTable& folders,
                                                        const RunImage& image) {
  switch (mode) {
    case common::ScanMode::Quick:
      return common::WriteQuickTargets(programDir, folders);
    case common::ScanMode::Full: {
      std::vector<std::string> drives;
      for (const char letter : image.volumes->Letters()) {
        // Letters C and D become "C:" and "D:", without a trailing backslash.
        drives.push_back(std::string{letter, ':'});
      }
      return common::WriteScanTargets(programDir, std::move(drives));
    }
    case common::ScanMode::Custom:
      // Nothing is written for a Custom scan, and the empty list tells the caller that nothing was
      // left out.
      return {};
  }
  // Reached only by a value that no case names; having no default lets compilers warn when a new
  // mode is not handled.
  return {};
}

scanner::ScanCoverage ImageCoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                      const RunImage& image, const common::FolderTable& folders) {
  return scanner::PlanImageCoverage(mode, targets, *image.volumes, folders, image.file);
}

}  // namespace pexa::cli
