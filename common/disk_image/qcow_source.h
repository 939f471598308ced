#pragma once
// A qcow2 image read through libqcow.

#include <filesystem>
#include <memory>

#include "common/disk_image/block_source.h"
#include "common/result.h"

namespace pexa::disk_image {

common::Result<std::unique_ptr<BlockSource>> OpenQcow(const std::filesystem::path& file);

}  // namespace pexa::disk_image
