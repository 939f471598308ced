/*
 * Sorts a scan's targets, the mapped drives and the locked volumes into what will be scanned and
 * what will not, with the reason. PlanCoverage looks in turn at the Windows folder, the targets,
 * the drives no target has accounted for, and the locked volumes. A table of drive letters, filled
 * while the targets are handled, keeps the later pass over the drives from naming one again. The
 * asked flag tells a gap in what the scan was meant to cover from something merely left out, and
 * FirstShortfall picks the first gap of the former kind.
 */
#include "scanner/engine/scan_coverage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "common/target_lists.h"
#include "platform/drive_folder.h"
#include "platform/file_io.h"
#include "platform/mount_table.h"
#include "platform/windows_path.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMountAdvice =
    "Mount the drive (in the file manager, or with pexa-scan --mount) and scan again.";

std::string DriveName(char letter) {
  return std::string{letter, ':'};
}

// Expects an upper-case letter: 'C' gives 2, but 'c' would give 34, past the 26 places of the
// table, where at() throws.
std::size_t IndexOf(char letter) {
  return static_cast<std::size_t>(letter - 'A');
}

// Why the drive's folder holds nothing to walk, or nothing when it can be walked.
std::optional<Uncovered> DriveShortfall(char letter, const fs::path& folder, std::string_view mountInfo) {
  // Starts out as asked, with the general mounting advice; the cases below replace the advice
  // where mounting alone would not help. PlanCoverage lowers the flag again for drives that were
  // not asked for.
  Uncovered gap{DriveName(letter), folder, "", kMountAdvice, true};
  switch (platform::CheckDriveFolder(folder, mountInfo)) {
    case platform::DriveFolderState::Ready:
      return std::nullopt;
    case platform::DriveFolderState::Missing:
      gap.reason = "its folder does not exist";
      gap.advice = "Mount the drive, or map the letter to the folder it is mounted on, and scan again.";
      break;
    case platform::DriveFolderState::NotAFolder:
      gap.reason = "it is not a folder (a disk image must be mounted to be scanned)";
      gap.advice = "Mount the image (for example with ntfs-3g) and scan the folder it is mounted on.";
      break;
    case platform::DriveFolderState::NothingMounted:
      gap.reason = "nothing is mounted on it (an empty mount point)";
      break;
  }
  return gap;
}

// Why a healthy drive that holds no target of the scan was not walked.
std::string LeftOutReason(common::ScanMode mode, const platform::DriveMap& drives, char letter) {
  // Quick and Custom scans are answered without regard to the drive's type; only a Full scan goes
  // on to the second switch, since it leaves out drives by type.
  switch (mode) {
    case common::ScanMode::Quick:
      return "not part of a Quick scan";
    case common::ScanMode::Custom:
      return "not part of this Custom scan";
    case common::ScanMode::Full:
      break;
  }
  switch (drives.TypeOf(letter)) {
    case platform::DriveType::Remote:
      // The Linux root is mapped as a remote drive too, so its folder is what tells it from a
      // network share.
      return drives.Target(letter) == fs::path("/") ? "the Linux system (a Full scan leaves it out)"
                                                    : "a network drive (a Full scan leaves it out)";
    case platform::DriveType::CdRom:
      return "a CD-ROM drive (a Full scan leaves it out)";
    case platform::DriveType::RamDisk:
      return "a RAM disk (a Full scan leaves it out)";
    default:
      return "not part of this Full scan";
  }
}

CoveredTarget Covered(std::string target, char letter, const fs::path& folder, std::string_view mountInfo) {
  std::error_code ec;
  // The folder is resolved first so that a link to a mount point is matched by its real path. With
  // the error code, a failure gives an empty path instead of an exception, and the file system
  // type stays empty when no mount is found.
  const std::optional<platform::MountEntry> mount = platform::FindMount(mountInfo, fs::canonical(folder, ec));
  return {std::move(target), letter, folder, mount ? mount->fsType : "", platform::MountedReadOnly(folder)};
}

}  // namespace

// The pointer leads into notScanned, so it holds only while the coverage lives and that vector is
// unchanged. Null means that nothing asked for was missed.
const Uncovered* ScanCoverage::FirstShortfall() const {
  const auto gap =
      std::find_if(notScanned.begin(), notScanned.end(), [](const Uncovered& u) { return u.asked; });
  return gap == notScanned.end() ? nullptr : &*gap;
}

ScanCoverage PlanCoverage(common::ScanMode mode, const std::vector<std::string>& targets,
                          const platform::DriveMap& drives, const common::FolderTable& folders,
                          std::string_view mountInfo, const std::vector<platform::LockedVolume>& locked) {
  ScanCoverage coverage;
  // A Custom scan names its own folders and so does without a Windows folder. Placed first, this
  // gap is also the one FirstShortfall returns.
  if (mode != common::ScanMode::Custom && !common::HasWindowsFolder(folders)) {
    coverage.notScanned.push_back(
        {"",
         {},
         common::kNoWindowsFolderText,
         "Mount the Windows drive (in the file manager, or with pexa-scan --mount), or map a drive letter to "
         "the folder it is mounted on, and scan again.",
         true});
  }
  std::array<bool, 26> named{};  // drives already in the coverage
  for (const std::string& target : targets) {
    if (target.empty()) {
      continue;  // the Windows folder of a Quick scan that found none: named above
    }
    const std::optional<platform::WindowsPathParts> parts = platform::SplitWindowsPath(target);
    // A target that cannot be split gets a null letter and no folder, so it leaves the loop below
    // before the letter is used as an index.
    const char letter = parts ? platform::AsciiUpper(parts->drive) : '\0';
    const std::optional<fs::path> folder = parts ? drives.Target(letter) : std::nullopt;
    if (!folder) {
      coverage.notScanned.push_back(
          {target, {}, "it is on no mapped drive", "Choose folders on a mapped drive.", true});
      continue;
    }
    if (auto gap = DriveShortfall(letter, *folder, mountInfo)) {
      // One entry stands for the whole drive: with nothing mounted on D:, the targets D:\a and
      // D:\b give a single gap named "D:".
      if (!named.at(IndexOf(letter))) {
        coverage.notScanned.push_back(std::move(*gap));
        named.at(IndexOf(letter)) = true;
      }
      continue;
    }
    const std::optional<platform::ResolvedPath> resolved = drives.Resolve(target);
    // The drive itself is sound here, so the gap names the target, and the drive is not marked as
    // accounted for.
    if (!resolved || platform::KindOf(resolved->native) != platform::FileKind::Directory) {
      coverage.notScanned.push_back({target,
                                     {},
                                     resolved ? "it is not a folder" : "it does not exist",
                                     "Choose folders that exist and scan again.",
                                     true});
      continue;
    }
    coverage.scanned.push_back(Covered(target, letter, *folder, mountInfo));
    // Marks the drive only against the later pass; a further target on it still gets its own
    // scanned entry.
    named.at(IndexOf(letter)) = true;
  }
  for (const char letter : drives.Letters()) {
    if (named.at(IndexOf(letter))) {
      continue;
    }
    // Relies on every letter the map lists having a target folder.
    const fs::path folder = *drives.Target(letter);
    if (auto gap = DriveShortfall(letter, folder, mountInfo)) {
      // A Full scan is asked for every drive; the others only for their targets' drives.
      gap->asked = mode == common::ScanMode::Full;
      coverage.notScanned.push_back(std::move(*gap));
      continue;
    }
    // The drive could be walked but no target led to it, so it is listed for information, without
    // advice and not as a shortfall.
    coverage.notScanned.push_back(
        {DriveName(letter), folder, LeftOutReason(mode, drives, letter), "", false});
  }
  // A locked volume counts as a shortfall only when the drive map was made from the mounts, and
  // not for a Quick scan that has its Windows folder, as that scan already has what it needs.
  // Otherwise it is still listed, but as not asked for.
  const bool lockedAsked =
      drives.MadeFromMounts() && !(mode == common::ScanMode::Quick && common::HasWindowsFolder(folders));
  for (const platform::LockedVolume& volume : locked) {
    coverage.notScanned.push_back(
        {volume.device,
         {},
         kBitLockerText,
         "Unlock it with its recovery key (in the file manager, or with udisksctl unlock), "
         "and scan again.",
         lockedAsked});
  }
  return coverage;
}

}  // namespace pexa::scanner
