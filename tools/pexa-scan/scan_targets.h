#pragma once
// What a run scans: its mode, and the folders --target names.

#include <optional>
#include <string>
#include <vector>

#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "scanner/engine/image_volumes.h"
#include "tools/pexa-scan/options.h"

namespace pexa::cli {

// The mode of the run: named targets make a Custom scan of their own.
common::ScanMode RunMode(const Options& options);

// Why a folder named with --target cannot be scanned; nothing when it can.
std::optional<std::string> UnusableTarget(const std::string& target, const platform::DriveMap& drives);
// The same for a folder on the drives of a disk image.
std::optional<std::string> UnusableTarget(const std::string& target, const scanner::ImageVolumes& volumes);

// The named folders as a scan walks them: one trailing backslash removed, as path.ls is written.
std::vector<std::string> TargetFolders(std::vector<std::string> folders);

}  // namespace pexa::cli
