#pragma once
// A byte source that is not a file The Sleuth Kit opens itself (a qcow2 image through libqcow, an
// unlocked BitLocker volume through libbde), placed below its volume and file system layers.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/disk_image/tsk_handles.h"

namespace pexa::disk_image {

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;
  BlockSource(BlockSource&&) = delete;
  BlockSource& operator=(BlockSource&&) = delete;
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset`: the number read (fewer only at the end), or -1 with the
  // reason in The Sleuth Kit's error.
  virtual ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) = 0;

 protected:
  BlockSource() = default;
};

// The source as an image The Sleuth Kit reads (tsk_img_open_external); it owns the source.
TskImage ImageOverSource(std::unique_ptr<BlockSource> source);

}  // namespace pexa::disk_image
