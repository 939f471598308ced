#include "tools/pexa-scan/image_drives.h"

#include <iostream>

#include "common/escaped_field.h"

namespace pexa::cli {

namespace {

// "NTFS", "BitLocker NTFS" (unlocked), "BitLocker" (locked), "-" (none it reads).
std::string FileSystemColumn(const disk_image::Partition& partition) {
  const std::string_view name = disk_image::FileSystemName(partition.fileSystem);
  std::string column = partition.bitlocker ? "BitLocker" : "";
  if (!name.empty()) {
    // Appended piece by piece: GCC at -O3 takes a literal added before a temporary for an overlapping
    // copy.
    if (!column.empty()) {
      column += ' ';
    }
    column += name;
  }
  return column.empty() ? "-" : column;
}

}  // namespace

void PrintImageDrives(const disk_image::DiskImage& image) {
  for (const disk_image::Partition& partition : image.Partitions()) {
    if (partition.letter != 0) {
      std::cout << partition.letter << ':';
    } else {
      std::cout << '-';
    }
    std::cout << "\t" << partition.Name() << "\t" << FileSystemColumn(partition) << "\t" << partition.size
              << "\t"
              << (partition.unreadable ? common::EscapedField(*partition.unreadable)
                                       : std::string("readable"))
              << "\n";
  }
}

}  // namespace pexa::cli
