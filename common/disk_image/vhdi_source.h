#pragma once
// A VHD or VHDX image read through libvhdi.

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/disk_image/block_source.h"
#include "common/result.h"

namespace pexa::disk_image {

// `formatName` ("VHD" or "VHDX") names the image in its errors.
common::Result<std::unique_ptr<BlockSource>> OpenVhdi(const std::filesystem::path& file,
                                                      std::string_view formatName);

}  // namespace pexa::disk_image
