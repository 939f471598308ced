#include "scanner/engine/ordered_work.h"

#include <algorithm>
#include <cstddef>

#include "platform/file_io.h"
#include "platform/process.h"

namespace pexa::scanner {

namespace {

// Tasks given to the workers at once. A worker that finds more than its own wakes the next, so one
// wake-up of the adding thread's reaches as many workers as the batch has work for.
constexpr std::size_t kBatch = 16;

// Tasks in hand at once, per worker: each holds at most its folder's descriptor until a worker has run
// it, and enough of them keep the workers busy while the walk lists a folder.
constexpr std::size_t kWindowPerWorker = 256;

}  // namespace

OrderedWork::OrderedWork(unsigned mostThreads)
    : window_(kWindowPerWorker * std::max(1U, mostThreads)), mostWorkers_(std::max(1U, mostThreads)) {
  batch_.reserve(kBatch);
  workers_.reserve(mostWorkers_);
  const std::size_t first = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, mostWorkers_);
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < first; ++i) {
    workers_.emplace_back([this] { Work(); });
  }
}

OrderedWork::~OrderedWork() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  workers_.clear();  // joins
}

void OrderedWork::Work() {
  // Reading and hashing are the scan's work, so they run at the scan's lowered priority.
  platform::LowerCurrentThreadPriority();
  // A read that waits calls for a worker more at once, so that the next tasks' reads are in flight
  // while it waits.
  platform::WatchReadWaits([this] {
    const std::lock_guard lock(mutex_);
    AddWorker();
  });
  while (true) {
    Item* item = nullptr;
    bool more = false;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return ending_ || !todo_.empty(); });
      if (todo_.empty()) {
        return;
      }
      item = todo_.front();
      todo_.pop_front();
      more = !todo_.empty();
    }
    if (more) {
      queued_.notify_one();
    }
    // The item's task is this worker's alone until the item is marked ready.
    std::function<void()> handBack = item->task();
    item->task = nullptr;  // what it holds (a folder's descriptor) goes now, not when handed back
    MarkReady(*item, std::move(handBack));
  }
}

void OrderedWork::AddWorker() {
  if (!ending_ && !todo_.empty() && workers_.size() < mostWorkers_) {
    workers_.emplace_back([this] { Work(); });
  }
}

std::size_t OrderedWork::Workers() {
  const std::lock_guard lock(mutex_);
  return workers_.size();
}

void OrderedWork::MarkReady(Item& item, std::function<void()> handBack) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    item.handBack = std::move(handBack);
    item.ready = true;
    // Only an item that closes the gap at the front lets the adding thread go on.
    if (item.number == frontNumber_ + readyAtFront_) {
      while (readyAtFront_ < inHand_.size() && inHand_[readyAtFront_]->ready) {
        ++readyAtFront_;
      }
      wake = wanted_ != 0 && readyAtFront_ >= wanted_;
    }
  }
  // From here the item may be handed back and gone.
  if (wake) {
    finished_.notify_one();
  }
}

void OrderedWork::Add(Task task) {
  auto item = std::make_unique<Item>();
  item->number = added_++;
  item->task = std::move(task);
  batch_.push_back(std::move(item));
  if (batch_.size() >= kBatch) {
    Flush(Wait::IfFull);
  }
}

void OrderedWork::Send() {
  Flush(Wait::IfFull);
}

void OrderedWork::Finish() {
  Flush(Wait::ForAll);
}

bool OrderedWork::FinishSome() {
  Flush(Wait::ForABatch);
  const std::lock_guard lock(mutex_);
  return !inHand_.empty();
}

std::vector<OrderedWork::Task> OrderedWork::Withdraw() {
  std::vector<Task> tasks;
  {
    const std::lock_guard lock(mutex_);
    // Workers take tasks from the front of todo_, so the tasks no worker has begun are the last in hand.
    const auto untaken = static_cast<std::ptrdiff_t>(todo_.size());
    tasks.reserve(todo_.size() + batch_.size());
    for (auto item = inHand_.end() - untaken; item != inHand_.end(); ++item) {
      tasks.push_back(std::move((*item)->task));
    }
    inHand_.erase(inHand_.end() - untaken, inHand_.end());
    todo_.clear();
  }
  for (std::unique_ptr<Item>& item : batch_) {
    tasks.push_back(std::move(item->task));
  }
  batch_.clear();
  added_ -= tasks.size();  // the next task added takes the place of the first withdrawn
  return tasks;
}

void OrderedWork::Flush(Wait wait) {
  const bool given = !batch_.empty();
  std::vector<std::unique_ptr<Item>> ready;
  {
    std::unique_lock lock(mutex_);
    for (std::unique_ptr<Item>& item : batch_) {
      todo_.push_back(item.get());
      inHand_.push_back(std::move(item));
    }
    batch_.clear();
    if (given) {
      lock.unlock();
      queued_.notify_one();
      lock.lock();
    }
    // A full window lets a batch go before the adding thread goes on: it waits once for many tasks
    // rather than once for each, and never long, so a stop or pause asked meanwhile is soon seen.
    std::size_t wanted = 0;
    switch (wait) {
      case Wait::IfFull:
        wanted = inHand_.size() >= window_ ? inHand_.size() - (window_ - kBatch) + 1 : 0;
        break;
      case Wait::ForABatch:
        wanted = std::min(inHand_.size(), kBatch);
        break;
      case Wait::ForAll:
        wanted = inHand_.size();
        break;
    }
    if (wanted > readyAtFront_) {
      wanted_ = wanted;
      finished_.wait(lock, [this] { return readyAtFront_ >= wanted_; });
      wanted_ = 0;
    }
    ready.reserve(readyAtFront_);
    for (; readyAtFront_ > 0; --readyAtFront_) {
      ready.push_back(std::move(inHand_.front()));
      inHand_.pop_front();
      ++frontNumber_;
    }
  }
  // Outside the lock: what is decided from the results is the caller's and may take its time.
  for (const std::unique_ptr<Item>& item : ready) {
    if (item->handBack) {
      item->handBack();
    }
  }
}

}  // namespace pexa::scanner
