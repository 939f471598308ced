/*
 * Opens a disk image and derives from it what a scan of it needs. OpenImageMedium wraps the opened
 * image as shared volumes and builds the folder table from them; ImageTargets and ImageDriveLines
 * then only read that ImageMedium, one for the paths to walk, the other for the log.
 */
#include "scanner/window/image_medium.h"

#include <array>
#include <cstdio>

#include "common/disk_image/disk_image.h"
#include "common/escaped_field.h"
#include "common/target_lists.h"
#include "platform/process.h"
#include "platform/shell_folders.h"

namespace pexa::scanner {
namespace {

// "59.5 GiB", "100 MiB": sizes as a user compares them with what the disk tool says.
std::string SizeText(std::uint64_t bytes) {
  // Units are powers of 1024: 104857600 bytes give "100 MiB". The unit is chosen before rounding,
  // so one byte less than a GiB reads "1024 MiB", and less than half a MiB reads "0 MiB".
  constexpr double kMiB = 1024.0 * 1024.0;
  constexpr double kGiB = kMiB * 1024.0;
  std::array<char, 32> text{};
  if (static_cast<double>(bytes) >= kGiB) {
    std::snprintf(text.data(), text.size(), "%.1f GiB", static_cast<double>(bytes) / kGiB);
  } else {
    std::snprintf(text.data(), text.size(), "%.0f MiB", static_cast<double>(bytes) / kMiB);
  }
  return text.data();
}

std::string PartitionLine(const disk_image::Partition& partition) {
  // A letter of 0 means that the partition has no drive letter; the line then starts with its
  // name.
  std::string line = partition.letter != 0 ? std::string("Drive ") + partition.letter + ": " : std::string();
  line += partition.Name() + ", ";
  if (partition.bitlocker) {
    line += "BitLocker, ";
  }
  if (partition.fileSystem != disk_image::FileSystemKind::None) {
    line += std::string(disk_image::FileSystemName(partition.fileSystem)) + ", ";
  }
  line += SizeText(partition.size);
  // The reason a partition cannot be read takes precedence: one that has no letter either shows
  // only the reason.
  if (partition.unreadable) {
    line += ": " + *partition.unreadable;
  } else if (partition.letter == 0) {
    line += ", no drive letter";
  }
  return line;
}

}  // namespace

common::Result<ImageMedium> OpenImageMedium(const std::filesystem::path& file,
                                            const disk_image::KeyPrompt& ask) {
  common::Result<disk_image::DiskImage> opened = disk_image::DiskImage::Open(file, {}, ask);
  if (!opened) {
    return opened.Failure();
  }
  // Both the image and its volumes are held by shared pointers to const, so copies of an
  // ImageMedium share one opened image.
  auto volumes = std::make_shared<const ImageVolumes>(
      std::make_shared<const disk_image::DiskImage>(std::move(opened).Value()));
  // The login name of this machine is rarely a profile of the image: without $PEXA_WINUSER the image's
  // only profile is taken.
  common::FolderTable folders = common::BuildFolderTable(
      platform::SpecialFolders(volumes->Folders(), platform::Environment("PEXA_WINUSER").value_or("")));
  // The volumes are moved only here, after the folder table has been built from them.
  return ImageMedium{file, std::move(volumes), std::move(folders)};
}

std::vector<std::string> ImageTargets(common::ScanMode mode, const ImageMedium& image) {
  if (mode == common::ScanMode::Quick) {
    // Without a Windows folder a quick scan gets an empty list, not an error and not the whole
    // drives.
    if (!common::HasWindowsFolder(image.folders)) {
      return {};
    }
    return {common::ExpandToken(image.folders, "W")};
  }
  std::vector<std::string> drives;
  for (const char letter : image.volumes->Letters()) {
    // The braces make a string of two characters, "C:". With parentheses the letter would be taken
    // as a count, and 'C' would give 67 colons.
    drives.push_back(std::string{letter, ':'});
  }
  return drives;
}

std::vector<std::string> ImageDriveLines(const ImageMedium& image) {
  const disk_image::DiskImage& disk = image.volumes->Image();
  std::vector<std::string> lines{"Disk image " + common::ShownName(image.file.string()) + " (" +
                                 std::string(disk_image::ImageFormatName(disk.Format())) + ", " +
                                 SizeText(disk.Size()) + ", read-only)"};
  // Each partition gets a line, even one without a letter, which ImageTargets cannot offer for
  // scanning.
  for (const disk_image::Partition& partition : disk.Partitions()) {
    lines.push_back(PartitionLine(partition));
  }
  return lines;
}

}  // namespace pexa::scanner
