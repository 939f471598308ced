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
#include "tools/pexa-scan/options.h"

namespace pexa::cli {

struct RunImage {
  std::filesystem::path file;
  std::shared_ptr<const scanner::ImageVolumes> volumes;
};

// Opens the image; `keys` are tried on its BitLocker partitions, and `ask` asked when none is given.
common::Result<RunImage> OpenRunImage(const std::filesystem::path& file,
                                      std::span<const disk_image::BitLockerKey> keys = {},
                                      const disk_image::KeyPrompt& ask = {});

// Why --remove is refused with --image.
inline constexpr const char* kImageReadOnly = "a disk image is scanned read-only";

// The run's image opened with the keys its key options name; when none is named and standard input is
// a terminal, each BitLocker partition's key is asked for there. A key file that cannot be used is an
// error before the image is opened.
common::Result<RunImage> OpenImageOfRun(const Options& options);

// The special folders of the Windows installation on the image, for the user of $PEXA_WINUSER, else
// the image's only profile.
common::FolderTable ImageFolderTable(const RunImage& image);

// The folders a scan of the mode walks on the image: Quick the Windows folder, Full every drive of the
// image; nothing for a Custom scan, which walks path.ls as it stands. They go to the scan directly,
// never through path.ls: scans of many images with one installation (a fleet) run at the same time.
std::optional<std::vector<std::string>> ImageModeTargets(common::ScanMode mode,
                                                         const common::FolderTable& folders,
                                                         const RunImage& image);

// What a scan of the mode over the targets covers on the image.
scanner::ScanCoverage ImageCoverageOf(common::ScanMode mode, const std::vector<std::string>& targets,
                                      const RunImage& image, const common::FolderTable& folders);

}  // namespace pexa::cli
