#pragma once
// The handles one reading thread uses on a file system inside an image, and a pool of them: a thread
// borrows a reader for one call and gives it back, so threads reading at once each have their own
// (The Sleuth Kit serialises all reads through one image handle behind a single lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/disk_image/file_system_kind.h"
#include "common/disk_image/tsk_handles.h"
#include "common/result.h"

namespace pexa::disk_image {

struct Reader {
  TskImage image;
  TskFs fs;
};

class ReaderPool {
 public:
  using Factory = std::function<common::Result<std::unique_ptr<Reader>>()>;

  // `first` is the reader made while the partition was opened; `volumeStart` is where the image the
  // readers' file systems are opened on starts on the disk (0 for the disk itself, the partition's
  // offset for an unlocked BitLocker volume).
  ReaderPool(Factory factory, std::unique_ptr<Reader> first, FileSystemKind kind, std::uint64_t volumeStart);

  class Lease {
   public:
    Lease(ReaderPool& pool, std::unique_ptr<Reader> reader) : pool_(&pool), reader_(std::move(reader)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    [[nodiscard]] TSK_FS_INFO* Fs() const { return reader_->fs.get(); }

   private:
    ReaderPool* pool_;
    std::unique_ptr<Reader> reader_;
  };

  // A reader of its own for the calling thread: an idle one, or a new one.
  common::Result<Lease> Borrow();

  [[nodiscard]] FileSystemKind Kind() const { return kind_; }
  [[nodiscard]] std::uint64_t Size() const { return size_; }
  [[nodiscard]] std::uint64_t Root() const { return root_; }
  [[nodiscard]] std::uint64_t VolumeStart() const { return volumeStart_; }

 private:
  void GiveBack(std::unique_ptr<Reader> reader);

  Factory factory_;
  FileSystemKind kind_;
  std::uint64_t volumeStart_;
  std::uint64_t size_ = 0;
  std::uint64_t root_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> idle_;
};

}  // namespace pexa::disk_image
