#pragma once
// One partition of a disk image as the drive map shows it.

#include <cstdint>
#include <optional>
#include <string>

#include "common/disk_image/file_system_kind.h"

namespace pexa::disk_image {

struct Partition {
  int index = 0;             // 1, 2, ... in partition-table order; 1 for an image without a table
  std::uint64_t offset = 0;  // bytes from the start of the disk
  std::uint64_t size = 0;    // in bytes
  std::string description;   // the table's word for it ("Basic data partition", "NTFS / exFAT (0x07)")
  FileSystemKind fileSystem = FileSystemKind::None;
  bool bitlocker = false;  // the partition is a BitLocker volume (unlocked or not)
  char letter = 0;         // 'C', 'D', ...; 0 for a partition without a drive letter
  // Why its files cannot be read ("encrypted by BitLocker: not unlocked", "no file system it can read");
  // nothing for a readable partition.
  std::optional<std::string> unreadable;

  // "partition 3", as messages name it.
  [[nodiscard]] std::string Name() const { return "partition " + std::to_string(index); }
};

}  // namespace pexa::disk_image
