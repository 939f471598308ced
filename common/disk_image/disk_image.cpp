// First version: the interface only; opening follows.
#include "common/disk_image/disk_image.h"

#include <cctype>

namespace pexa::disk_image {

std::string_view ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Raw:
      return "raw";
    case ImageFormat::SplitRaw:
      return "split raw";
    case ImageFormat::Ewf:
      return "E01";
    case ImageFormat::Vmdk:
      return "VMDK";
    case ImageFormat::Vhd:
      return "VHD";
    case ImageFormat::Vhdx:
      return "VHDX";
    case ImageFormat::Qcow2:
      return "qcow2";
  }
  return "raw";
}

common::Result<DiskImage> DiskImage::Open(const std::filesystem::path& file, std::span<const BitLockerKey>,
                                          const KeyPrompt&) {
  return common::Error{common::ErrorKind::Failed, file.string() + ": disk images cannot be opened yet"};
}

std::shared_ptr<const ImageFileSystem> DiskImage::FileSystem(char letter) const {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (std::size_t i = 0; i < partitions_.size(); ++i) {
    if (partitions_[i].letter == upper && upper != 0) {
      return fileSystems_[i];
    }
  }
  return nullptr;
}

}  // namespace pexa::disk_image
