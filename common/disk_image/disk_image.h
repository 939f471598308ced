#pragma once
// A disk image opened for reading: its format found by content (raw single or split .001/.002/...,
// E01, VMDK, VHD, VHDX, qcow2), its partitions (MBR, GPT, or the whole image as one), each one's file
// system opened (BitLocker volumes unlocked with the keys given), and the drive letters Windows would
// give them: the partition holding a "Windows" folder is C:, the others follow from D: in
// partition order. Nothing is ever written to the image.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/disk_image/bitlocker_key.h"
#include "common/disk_image/image_file_system.h"
#include "common/disk_image/partition.h"
#include "common/result.h"

namespace pexa::disk_image {

enum class ImageFormat { Raw, SplitRaw, Ewf, Vmdk, Vhd, Vhdx, Qcow2 };

// "raw", "split raw", "E01", "VMDK", "VHD", "VHDX", "qcow2".
std::string_view ImageFormatName(ImageFormat format);

class DiskImage {
 public:
  // Opens `file` (the first segment of a split raw image or of an E01 set: its other segments are found
  // beside it). `keys` are tried on each BitLocker partition; when none is given, `ask` (if set) is
  // asked once for each BitLocker partition. A partition that cannot be read is kept with its reason;
  // only an image that cannot be opened at all is an error (a damaged, truncated or unknown file).
  static common::Result<DiskImage> Open(const std::filesystem::path& file,
                                        std::span<const BitLockerKey> keys = {}, const KeyPrompt& ask = {});

  [[nodiscard]] ImageFormat Format() const { return format_; }
  [[nodiscard]] std::uint64_t Size() const { return size_; }  // of the disk the image holds, in bytes
  [[nodiscard]] const std::vector<Partition>& Partitions() const { return partitions_; }

  // The file system of a drive letter ('C', 'd', ...); null for a letter not in the map or a
  // partition that cannot be read.
  [[nodiscard]] std::shared_ptr<const ImageFileSystem> FileSystem(char letter) const;

 private:
  ImageFormat format_ = ImageFormat::Raw;
  std::uint64_t size_ = 0;
  std::vector<Partition> partitions_;
  std::vector<std::shared_ptr<const ImageFileSystem>>
      fileSystems_;  // beside partitions_, null when unreadable
};

}  // namespace pexa::disk_image
