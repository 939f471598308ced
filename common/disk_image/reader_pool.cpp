/*
 * Lends readers out, the last one returned going first. A Lease gives its reader back when it is
 * destroyed, so the pool must outlive its leases, and it keeps as many readers as were ever out at
 * once.
 */
#include "common/disk_image/reader_pool.h"

namespace pexa::disk_image {

ReaderPool::ReaderPool(Factory factory, std::unique_ptr<Reader> first, FileSystemKind kind,
                       std::uint64_t volumeStart)
    : factory_(std::move(factory)), kind_(kind), volumeStart_(volumeStart) {
  // Read before `first` is moved into the idle list.
  size_ = static_cast<std::uint64_t>(first->fs->block_count) * first->fs->block_size;
  root_ = first->fs->root_inum;
  idle_.push_back(std::move(first));
}

ReaderPool::Lease::~Lease() {
  // A lease that was moved from holds no reader.
  if (reader_ != nullptr) {
    pool_->GiveBack(std::move(reader_));
  }
}

common::Result<ReaderPool::Lease> ReaderPool::Borrow() {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Reader> reader = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(reader));
    }
  }
  // Runs without the lock, so a slow open does not hold up other threads; the factory may
  // therefore be called by several at once.
  auto made = factory_();
  if (!made) {
    return made.Failure();
  }
  return Lease(*this, std::move(*made));
}

void ReaderPool::GiveBack(std::unique_ptr<Reader> reader) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(reader));
}

}  // namespace pexa::disk_image
