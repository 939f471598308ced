/*
 * Mounts the unmounted Windows partitions that the disk service lists. If the list cannot be had,
 * it returns at once with asked false, on which the caller refuses the run. A single partition
 * that fails is only recorded, and the loop goes on to the next.
 */
#include "tools/pexa-scan/partition_mount.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <variant>

#include "platform/disk_service.h"

namespace pexa::cli {

MountOutcome MountWindowsPartitions(bool readWrite) {
  MountOutcome outcome;
  auto listed = platform::UnmountedWindowsPartitions();
  // The string alternative is the failure; without this return, the std::get below would throw.
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    std::cerr << "pexa-scan: " << *failure << "\n";
    outcome.asked = false;
    return outcome;
  }
  for (const platform::Partition& partition : std::get<std::vector<platform::Partition>>(listed)) {
    const auto mounted = platform::MountPartition(partition, readWrite);
    if (const auto* failure = std::get_if<std::string>(&mounted)) {
      std::cerr << "pexa-scan: warning: " << *failure << "; the other drives are scanned\n";
      // Kept as well as printed, because the caller passes the outcome on to the drive list and
      // the coverage.
      outcome.refused.push_back(
          {partition.device,
           {},
           "not mounted: " + *failure,
           "Repair the file system in Windows (chkdsk), or mount the partition by hand, and "
           "scan again.",
           true});
      continue;
    }
    // A label is added only when there is one: "(ntfs, Data)", otherwise "(ntfs)".
    std::cerr << "Mounted " << partition.device << " (" << partition.fsType
              << (partition.label.empty() ? "" : ", " + partition.label) << ") on "
              << std::get<std::filesystem::path>(mounted).string() << (readWrite ? "\n" : " read-only\n");
  }
  return outcome;
}

}  // namespace pexa::cli
