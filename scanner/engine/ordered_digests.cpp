#include "scanner/engine/ordered_digests.h"

#include <algorithm>

#include "common/file_digest.h"
#include "platform/process.h"

namespace pexa::engine {

OrderedDigests::OrderedDigests(unsigned threads) : window_(4 * std::max(1U, threads)) {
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
    // The item's descriptor and head are this worker's alone until it is marked ready.
    std::string digest = DigestOfRest(item->head, item->fd.Get());
    item->fd = platform::UniqueFd();
    {
      const std::lock_guard lock(mutex_);
      item->digest = std::move(digest);
      item->ready = true;
    }
    finished_.notify_one();
  }
}

void OrderedDigests::Add(platform::UniqueFd fd, std::vector<unsigned char> head, Done done) {
  auto item = std::make_shared<Item>();
  item->fd = std::move(fd);
  item->head = std::move(head);
  item->done = std::move(done);
  {
    const std::lock_guard lock(mutex_);
    inHand_.push_back(item);
    todo_.push_back(std::move(item));
  }
  queued_.notify_one();
  HandBack(window_);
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
    front->done(std::move(front->digest));
  }
}

}  // namespace pexa::engine
