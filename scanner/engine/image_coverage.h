#pragma once
// What a scan of a disk image covers: each target it walks on a drive of the image, and each partition
// or target it could not walk, with the reason. A partition BitLocker keeps locked is always part of
// what the scan was asked to cover: a scan that could not unlock it is never clean.

#include <filesystem>
#include <string>
#include <vector>

#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "scanner/engine/image_volumes.h"
#include "scanner/engine/scan_coverage.h"

namespace pexa::scanner {

// The advice for a BitLocker partition that was not unlocked.
inline constexpr const char* kImageKeyAdvice =
    "Give its recovery password (--recovery-key-file), its password (--password-file) or its startup key "
    "(--startup-key), and scan again.";

// The coverage of a scan of `mode` that walks `targets` on the drives of `volumes`, whose image is the
// file `imageFile`. Quick and Full scans need a Windows folder; a Full scan is asked for every drive of
// the image, a Quick one for the Windows folder's, a Custom one for its targets.
ScanCoverage PlanImageCoverage(common::ScanMode mode, const std::vector<std::string>& targets,
                               const ImageVolumes& volumes, const common::FolderTable& folders,
                               const std::filesystem::path& imageFile);

// Why a folder named to be scanned cannot be scanned on the image's drives; empty when it can.
std::string UnusableImageTarget(const std::string& target, const ImageVolumes& volumes);

}  // namespace pexa::scanner
