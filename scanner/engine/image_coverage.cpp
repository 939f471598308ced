#include "scanner/engine/image_coverage.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/target_lists.h"
#include "platform/windows_path.h"

namespace pexa::scanner {
namespace {

std::string DriveName(char letter) {
  return std::string{letter, ':'};
}

// What the summary says of a partition beside its image file: "partition 3, NTFS".
std::string PartitionKind(const disk_image::Partition& partition) {
  std::string kind = partition.Name();
  if (const std::string_view name = disk_image::FileSystemName(partition.fileSystem); !name.empty()) {
    kind += ", " + std::string(name);
  }
  return kind;
}

const disk_image::Partition* PartitionOf(const ImageVolumes& volumes, char letter) {
  const std::vector<disk_image::Partition>& partitions = volumes.Image().Partitions();
  const auto found = std::find_if(partitions.begin(), partitions.end(),
                                  [letter](const disk_image::Partition& p) { return p.letter == letter; });
  return found == partitions.end() ? nullptr : &*found;
}

char LetterOf(const std::string& target) {
  const std::optional<platform::WindowsPathParts> parts = platform::SplitWindowsPath(target);
  return parts ? platform::AsciiUpper(parts->drive) : '\0';
}

std::string LeftOutReason(common::ScanMode mode) {
  switch (mode) {
    case common::ScanMode::Quick:
      return "not part of a Quick scan";
    case common::ScanMode::Custom:
      return "not part of this Custom scan";
    case common::ScanMode::Full:
      break;
  }
  return "not part of this Full scan";
}

}  // namespace

std::string UnusableImageTarget(const std::string& target, const ImageVolumes& volumes) {
  const std::vector<char> letters = volumes.Letters();
  if (std::find(letters.begin(), letters.end(), LetterOf(target)) == letters.end()) {
    return "it is on no drive of the image";
  }
  if (volumes.FindFolder(target)) {
    return {};
  }
  return volumes.FindFile(target) ? "it is not a folder" : "it does not exist";
}

ScanCoverage PlanImageCoverage(common::ScanMode mode, const std::vector<std::string>& targets,
                               const ImageVolumes& volumes, const common::FolderTable& folders,
                               const std::filesystem::path& imageFile) {
  ScanCoverage coverage;
  if (mode != common::ScanMode::Custom && !common::HasWindowsFolder(folders)) {
    coverage.notScanned.push_back({"", imageFile, "No Windows folder was found on any drive of the image",
                                   "Scan its folders with --target, or check that it is the Windows disk.",
                                   true});
  }
  std::array<bool, 26> named{};
  for (const std::string& target : targets) {
    if (target.empty()) {
      continue;  // the Windows folder of a Quick scan that found none: named above
    }
    if (std::string reason = UnusableImageTarget(target, volumes); !reason.empty()) {
      coverage.notScanned.push_back(
          {target, {}, std::move(reason), "Choose folders that exist on the image's drives.", true});
      continue;
    }
    const char letter = LetterOf(target);
    const disk_image::Partition* partition = PartitionOf(volumes, letter);
    coverage.scanned.push_back(
        {target, letter, imageFile, partition != nullptr ? PartitionKind(*partition) : std::string(), true});
    named.at(static_cast<std::size_t>(letter - 'A')) = true;
  }
  for (const disk_image::Partition& partition : volumes.Image().Partitions()) {
    const bool lettered = partition.letter >= 'A' && partition.letter <= 'Z';
    if (lettered && named.at(static_cast<std::size_t>(partition.letter - 'A'))) {
      continue;
    }
    const std::string name = lettered ? DriveName(partition.letter) : partition.Name();
    if (partition.unreadable) {
      // A locked volume is what the user most wants scanned; a partition without a file system (the
      // reserved partition Windows makes) holds nothing to walk.
      const bool asked = partition.bitlocker || (mode == common::ScanMode::Full &&
                                                 partition.fileSystem != disk_image::FileSystemKind::None);
      coverage.notScanned.push_back(
          {name, imageFile, *partition.unreadable, partition.bitlocker ? kImageKeyAdvice : "", asked});
      continue;
    }
    if (lettered) {
      coverage.notScanned.push_back({name, imageFile, LeftOutReason(mode), "", false});
    }
  }
  return coverage;
}

}  // namespace pexa::scanner
