#pragma once
// The file systems found inside a disk image.

#include <string_view>

namespace pexa::disk_image {

enum class FileSystemKind { None, Ntfs, Fat12, Fat16, Fat32, ExFat };

// The name Windows gives it ("NTFS", "FAT32", "exFAT"); empty for None.
std::string_view FileSystemName(FileSystemKind kind);

}  // namespace pexa::disk_image
