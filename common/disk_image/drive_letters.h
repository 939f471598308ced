#pragma once
// The drive letters Windows would give an image's partitions: the one holding a "Windows" folder is
// C:, every other partition that has a file system (or is a BitLocker volume, unlocked or not) follows
// from D: in partition order (an image without Windows has no C:). Partitions without one (a Microsoft
// reserved partition, free space) get no letter.

#include <functional>
#include <vector>

#include "common/disk_image/partition.h"

namespace pexa::disk_image {

// Sets each partition's letter; `holdsWindows(i)` tells whether partitions[i]'s root holds a "Windows"
// folder (any case). Only the first such partition is C:.
void AssignDriveLetters(std::vector<Partition>& partitions,
                        const std::function<bool(std::size_t)>& holdsWindows);

}  // namespace pexa::disk_image
