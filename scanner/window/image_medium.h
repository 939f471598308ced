#pragma once
// A disk image the window scans in place of this machine's drives: the image opened (its BitLocker
// partitions unlocked with the keys the user gives), its file systems as the scan's volumes by the
// letters Windows would give them, and the special folders of the Windows installation on them. Nothing
// on the image is ever written, so nothing found on it is removed.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/disk_image/bitlocker_key.h"
#include "common/path_tokens.h"
#include "common/result.h"
#include "common/scan_mode.h"
#include "scanner/engine/image_volumes.h"

namespace pexa::scanner {

struct ImageMedium {
  std::filesystem::path file;
  std::shared_ptr<const ImageVolumes> volumes;
  common::FolderTable folders;
};

// Opens the image file; `ask` is asked for the key of each BitLocker partition it holds. An image that
// cannot be opened at all (damaged, cut short, no image) is an error that says why.
common::Result<ImageMedium> OpenImageMedium(const std::filesystem::path& file,
                                            const disk_image::KeyPrompt& ask);

// The folders a scan of `mode` walks on the image: Quick the Windows folder (none when the image holds
// no Windows), Full every drive of it. The picker's image is scanned whole: Custom is Full here.
std::vector<std::string> ImageTargets(common::ScanMode mode, const ImageMedium& image);

// The image's drive map, as the log shows it at each start: the image and its format, then per
// partition its drive letter (or none), file system and size, or why its files cannot be read.
std::vector<std::string> ImageDriveLines(const ImageMedium& image);

}  // namespace pexa::scanner
