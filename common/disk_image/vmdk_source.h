#pragma once
// A VMDK image (its descriptor and the extent files it names) read through libvmdk.

#include <filesystem>
#include <memory>

#include "common/disk_image/block_source.h"
#include "common/result.h"

namespace pexa::disk_image {

common::Result<std::unique_ptr<BlockSource>> OpenVmdk(const std::filesystem::path& file);

}  // namespace pexa::disk_image
