/*
 * Gives each file system kind its display name; None, like a value outside the enum, falls out of
 * the switch to an empty view.
 */
#include "common/disk_image/file_system_kind.h"

namespace pexa::disk_image {

std::string_view FileSystemName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Ntfs:
      return "NTFS";
    case FileSystemKind::Fat12:
      return "FAT12";
    case FileSystemKind::Fat16:
      return "FAT16";
    case FileSystemKind::Fat32:
      return "FAT32";
    case FileSystemKind::ExFat:
      return "exFAT";
    case FileSystemKind::None:
      break;
  }
  return {};
}

}  // namespace pexa::disk_image
