#pragma once
// The file pass inside a disk image, in the order of the disk: the names of a run of files are walked
// first (a file system's folders are read in a few large reads); then the heads of the files that may
// be executables are read in the order their data lies on the disk, on several threads; then the
// executables below the size limit are digested, in disk order too; and last each file is decided on
// in walk order. A disk read in order is read at the speed of the disk, not of its seeks.

#include "scanner/engine/image_walk.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

// Runs the file pass over what `walk` walks.
void ExamineImageFiles(ImageTreeWalk& walk, const FilePassHooks& hooks);

// The digest of one file or stream of an image (as common::FileDigest gives it), read from its start.
std::string ImageDigest(const disk_image::ImageFileSystem& fileSystem, disk_image::FileId file,
                        std::string_view stream = {});

}  // namespace pexa::scanner
