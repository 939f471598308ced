/*
 * Works in two passes: the first stops at the earliest partition with a file system and a Windows
 * folder, the second resets and assigns letters in order. An index equal to the partition count
 * means no such partition was found.
 */
#include "common/disk_image/drive_letters.h"

namespace pexa::disk_image {

namespace {

bool Lettered(const Partition& partition) {
  return partition.fileSystem != FileSystemKind::None || partition.bitlocker;
}

}  // namespace

void AssignDriveLetters(std::vector<Partition>& partitions,
                        const std::function<bool(std::size_t)>& holdsWindows) {
  std::size_t windows = partitions.size();
  for (std::size_t i = 0; i < partitions.size() && windows == partitions.size(); ++i) {
    if (partitions[i].fileSystem != FileSystemKind::None && holdsWindows(i)) {
      windows = i;
    }
  }
  char next = 'D';  // C: is the Windows partition's alone, even where there is none
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    Partition& partition = partitions[i];
    partition.letter = 0;
    if (i == windows) {
      partition.letter = 'C';
    } else if (Lettered(partition) && next <= 'Z') {
      // D to Z gives 23 letters; partitions beyond that keep 0.
      partition.letter = next++;
    }
  }
}

}  // namespace pexa::disk_image
