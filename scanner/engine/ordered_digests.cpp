#include "scanner/engine/ordered_digests.h"

#include <algorithm>

#include "common/file_digest.h"
#include "platform/process.h"

namespace pexa::engine {

// Files in hand at once, per worker: each holds at most its folder's descriptor until a worker takes it,
// and enough of them keep the workers busy while the walk lists a folder.
constexpr std::size_t kWindowPerWorker = 16;

OrderedDigests::OrderedDigests(unsigned threads) : window_(kWindowPerWorker * std::max(1U, threads)) {
  for (unsigned i = 0; i < std::max(1U, threads); ++i) {
    workers_.emplace_back([this] { Work(); });
  }
}

OrderedDigests::~OrderedDigests() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  workers_.clear();  // joins
}

void OrderedDigests::Work() {
  // Hashing is the scan's work, so it runs at the scan's lowered priority.
  platform::LowerCurrentThreadPriority();
  while (true) {
    std::shared_ptr<Item> item;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return ending_ || !todo_.empty(); });
      if (todo_.empty()) {
        return;
      }
      item = std::move(todo_.front());
      todo_.pop_front();
    }
    // The item's task, descriptor and head are this worker's alone until it is marked ready.
    std::string digest;
    std::function<void()> handBack;
    if (item->task) {
      handBack = item->task();
      item->task = nullptr;  // what it holds (a folder's descriptor) goes now, not when handed back
    } else {
      digest = DigestOfRest(item->head, item->fd.Get());
      item->fd = platform::UniqueFd();
    }
    bool atFront = false;
    {
      const std::lock_guard lock(mutex_);
      item->digest = std::move(digest);
      item->handBack = std::move(handBack);
      item->ready = true;
      atFront = inHand_.front() == item;
    }
    // Only the front of the order lets the adding thread go on: waking it for any other would be
    // a wasted switch.
    if (atFront) {
      finished_.notify_one();
    }
  }
}

void OrderedDigests::Add(platform::UniqueFd fd, std::vector<unsigned char> head, Done done) {
  auto item = std::make_shared<Item>();
  item->fd = std::move(fd);
  item->head = std::move(head);
  item->done = std::move(done);
  Queue(std::move(item));
}

void OrderedDigests::AddTask(Task task) {
  auto item = std::make_shared<Item>();
  item->task = std::move(task);
  Queue(std::move(item));
}

void OrderedDigests::Queue(std::shared_ptr<Item> item) {
  std::size_t inHand = 0;
  {
    const std::lock_guard lock(mutex_);
    inHand_.push_back(item);
    todo_.push_back(std::move(item));
    inHand = inHand_.size();
  }
  queued_.notify_one();
  // A full window is let down to half before the adding thread goes on, so that it waits once for many
  // files rather than once for each.
  HandBack(inHand >= window_ ? window_ / 2 : window_);
}

void OrderedDigests::AddSmall(platform::UniqueFd fd, std::vector<unsigned char> head, Done done) {
  auto item = std::make_shared<Item>();
  item->digest = DigestOfRest(head, fd.Get());
  item->done = std::move(done);
  item->ready = true;
  {
    const std::lock_guard lock(mutex_);
    inHand_.push_back(std::move(item));
  }
  HandBack(window_);
}

void OrderedDigests::Finish() {
  HandBack(1);
}

void OrderedDigests::HandBack(std::size_t keep) {
  while (true) {
    std::shared_ptr<Item> front;
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return inHand_.size() < keep || inHand_.front()->ready; });
      if (inHand_.empty() || !inHand_.front()->ready) {
        return;
      }
      front = std::move(inHand_.front());
      inHand_.pop_front();
    }
    // Outside the lock: what is decided from the digest is the caller's and may take its time.
    if (front->done) {
      front->done(std::move(front->digest));
    } else if (front->handBack) {
      front->handBack();
    }
  }
}

}  // namespace pexa::engine
