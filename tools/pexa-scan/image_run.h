#pragma once
// A run that scans a disk image: the image opened, its drives as the scan's volumes, the special
// folders of the Windows installation on them, the targets of the run's mode and what the scan covers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "common/path_tokens.h"
#include "common/result.h"
#include "common/scan_mode.h"
#include "common/target_lists.h"
#include "scanner/engine/image_volumes.h"
#include "scanner/engine/scan_coverage.h"

namespace pexa::cli {

struct RunImage {
  std::filesystem::path file;
  std::shared_ptr<const scanner::ImageVolumes> volumes;
};

// Opens the image; `keys` are tried on its BitLocker partitions, and `ask` asked when none is given.
common::Result<RunImage> OpenRunImage(const std::filesystem::path& file,
                                      std::span<const disk_image::BitLockerKey> keys = {},
                                      const disk_image::KeyPrompt& ask = {});

// The special folders of the Windows installation on the image, for the user of $PEXA_WINUSER, else
// the image's only profile.
common::FolderTable ImageFolderTable(const RunImage& image);

// path.ls for a scan of the mode on the image: Quick the Windows folder, Full every drive of the image;
// a Custom scan walks path.ls as it stands.
std::vector<common::LeftOutEntry> WriteImageModeTargets(common::ScanMode mode,
                                                        const std::filesystem::path& programDir,
                                                        const common::FolderTable& folders,
                                                        const RunImage& image);

// What a scan of the mode over the targets covers on the image.
scanner::ScanCoverage ImageCoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                      const RunImage& image, const common::FolderTable& folders);

}  // namespace pexa::cli
