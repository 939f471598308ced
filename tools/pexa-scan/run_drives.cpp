/*
 * Picks the drive map of a run and prints it for --drives. Both the letters given with --drive and
 * the installation's own settings end in the same DriveMap type, so the printing does not depend
 * on where the map came from.
 */
#include "tools/pexa-scan/run_drives.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/escaped_field.h"
#include "platform/disk_service.h"
#include "platform/locked_volumes.h"
#include "platform/mount_table.h"

namespace pexa::cli {

std::optional<platform::DriveMap> RunDrives(const Options& options) {
  if (options.drives.empty()) {
    return platform::DriveMap::ForProgram(options.programDir);
  }
  auto drives = platform::DriveMap::FromLetters(options.drives);
  // A refused map leaves PEXA_DRIVES as it was and goes back empty to the caller; a good one
  // overwrites any inherited value.
  if (drives) {
    ::setenv("PEXA_DRIVES", drives->Described().c_str(), 1);
  }
  return drives;
}

void PrintDrives(const platform::DriveMap& drives, const MountOutcome& mounting) {
  for (const char letter : drives.Letters()) {
    // Relies on every letter the map lists having a target.
    const std::filesystem::path target = *drives.Target(letter);
    std::cout << letter << ":\t" << common::EscapedField(target.string()) << "\t"
              << platform::DriveTypeName(drives.TypeOf(letter)) << "\t"
              << (platform::MountedReadOnly(target) ? "read-only" : "read-write") << "\n";
  }
  // The "-" stands in the letter column, so these rows keep the four columns of the drive rows.
  for (const platform::LockedVolume& volume : platform::LockedVolumesOfMachine()) {
    std::cout << "-\t" << common::EscapedField(volume.device) << "\tBitLocker\t" << scanner::kBitLockerText
              << "\n";
  }
  for (const scanner::Uncovered& refused : mounting.refused) {
    std::cout << "-\t" << common::EscapedField(refused.name) << "\tunmounted\t"
              << common::EscapedField(refused.reason) << "\n";
  }
}

}  // namespace pexa::cli
