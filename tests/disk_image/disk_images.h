#pragma once
// The disks the image layer's tests read: a Windows GPT disk (EFI, MSR, Windows, recovery, data) with
// files whose names test Windows' rules, built once per build of the test program and converted into
// each image format on first use.

#include <string>
#include <vector>

#include "tests/support/windows_disk_image.h"

namespace pexa::test {

// The files of C: and of the data partition.
std::vector<LayoutFile> WindowsPartitionFiles();
std::vector<LayoutFile> DataPartitionFiles();

// The Windows GPT disk with those files.
const CachedDisk& WindowsDisk();

// A file of the test's own making: its bytes, for a read to be compared with.
std::string BigFileBytes();

}  // namespace pexa::test
