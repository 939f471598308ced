#pragma once
// The image file itself: its format told by its content, the files that make it (the segments of a
// split raw or E01 image), and a fresh handle on the disk it holds each time one is asked for (each
// reading thread has its own).

#include <filesystem>
#include <string>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "common/disk_image/tsk_handles.h"
#include "common/result.h"

namespace pexa::disk_image {

struct ImageFile {
  ImageFormat format = ImageFormat::Raw;
  std::vector<std::string> segments;  // the files, in order
};

// The format of `file` from its first (and, for VHD, last) bytes. An empty file, a folder or a file
// that cannot be read is an error that says so.
common::Result<ImageFile> IdentifyImage(const std::filesystem::path& file);

// A new handle on the disk inside the image.
common::Result<TskImage> OpenDisk(const ImageFile& image);

}  // namespace pexa::disk_image
