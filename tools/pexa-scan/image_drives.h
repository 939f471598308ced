#pragma once
// --drives with --image: the drive map of the disk image.

#include "common/disk_image/disk_image.h"

namespace pexa::cli {

// One line per partition, tab-separated: its letter ("-" for none), "partition N", its file system,
// its size in bytes, and "readable" or why it cannot be read.
void PrintImageDrives(const disk_image::DiskImage& image);

}  // namespace pexa::cli
