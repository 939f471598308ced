#pragma once
// A file system inside a disk image (NTFS, FAT12/16/32, exFAT), read through The Sleuth Kit without
// mounting it. Paths are Windows paths inside the volume, without a drive letter: "\" is the root,
// "\Windows\System32\kernel32.dll" a file, and names are matched ignoring case the way Windows does.
//
// Every call may be made from several threads at once: each thread that reads takes a reader of its
// own (its own handles below the file system), so reads in parallel do not queue behind one lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_image/file_system_kind.h"
#include "common/disk_image/image_entry.h"
#include "common/result.h"

namespace pexa::disk_image {

class ReaderPool;

class ImageFileSystem {
 public:
  explicit ImageFileSystem(std::shared_ptr<ReaderPool> readers);
  ~ImageFileSystem();
  ImageFileSystem(const ImageFileSystem&) = delete;
  ImageFileSystem& operator=(const ImageFileSystem&) = delete;

  [[nodiscard]] FileSystemKind Kind() const;
  [[nodiscard]] std::uint64_t Size() const;  // in bytes
  [[nodiscard]] FileId RootId() const;

  // The entries of a folder ("." and ".." left out, and the file system's own metadata files such as
  // "$MFT" left out as Windows' listing leaves them out), in the order the file system keeps them.
  [[nodiscard]] common::Result<std::vector<ImageEntry>> List(FileId folder) const;
  [[nodiscard]] common::Result<std::vector<ImageEntry>> List(std::string_view folderPath) const;

  // The entry a path names, each component matched as Windows does (the exact name first, else the
  // one that equals it under Unicode simple case folding). "\" is the root. NotFound when it is not there.
  [[nodiscard]] common::Result<FoundEntry> Find(std::string_view path) const;

  // Reads up to buffer.size() bytes of a file's unnamed data stream (stream empty) or of one named
  // stream, from `offset`. Gives the number of bytes read: fewer only at the end of the stream.
  // A compressed file reads decompressed; an EFS-encrypted one gives Unreadable.
  [[nodiscard]] common::Result<std::size_t> Read(FileId id, std::string_view stream, std::uint64_t offset,
                                                 std::span<std::byte> buffer) const;

  // Where a file's data starts on the image's disk (bytes from the disk's start), so that a reader can
  // sort files into disk order; nothing for data kept inside the file's record or an empty file.
  [[nodiscard]] std::optional<std::uint64_t> DataOffset(FileId id) const;

 private:
  std::shared_ptr<ReaderPool> readers_;
};

}  // namespace pexa::disk_image
