#pragma once
// Digests of opened files made on a few threads while the walk goes on, handed back in the order the
// files were given, so that whatever is decided from them is decided in walk order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"

namespace pexa::engine {

class OrderedDigests {
 public:
  // Called on the thread that adds files, with the digest (as DigestOfRest gives it).
  using Done = std::function<void(std::string digest)>;
  // Work run on a worker; what it returns (if anything) is called on the adding thread, in order.
  using Task = std::function<std::function<void()>()>;

  explicit OrderedDigests(unsigned threads);
  OrderedDigests(const OrderedDigests&) = delete;
  OrderedDigests& operator=(const OrderedDigests&) = delete;
  ~OrderedDigests();  // hands back nothing more: call Finish first

  // Queues the digest of `head` followed by the rest of `fd`, then hands back every digest that is
  // ready in order; waits while too many files are in hand, so memory and descriptors stay bounded.
  void Add(platform::UniqueFd fd, std::vector<unsigned char> head, Done done);
  // The same for a small file, one that ended before its head was full: it is digested at once on the
  // calling thread, since handing it to a worker and back would cost more than its digest. It is still
  // handed back in its place in the order.
  void AddSmall(platform::UniqueFd fd, std::vector<unsigned char> head, Done done);

  // Queues `task` to be run on a worker; its result is handed back in its place in the order, like a
  // digest. Used to open and read a file off the adding thread, so that the adding thread only walks.
  void AddTask(Task task);

  // Waits for every queued digest and hands them all back in order.
  void Finish();

 private:
  struct Item {
    Task task;  // when set, run instead of digesting fd and head
    platform::UniqueFd fd;
    std::vector<unsigned char> head;
    Done done;
    std::string digest;              // set by a worker, under mutex_, with ready
    std::function<void()> handBack;  // the same, from work
    bool ready = false;
  };

  void Queue(std::shared_ptr<Item> item);

  void Work();
  // Hands back the ready items at the front; with `wait`, until fewer than `keep` remain in hand.
  void HandBack(std::size_t keep);

  std::mutex mutex_;
  std::condition_variable queued_;            // workers: an item to digest, or the end
  std::condition_variable finished_;          // the adding thread: an item is ready
  std::deque<std::shared_ptr<Item>> inHand_;  // in order of Add, until handed back
  std::deque<std::shared_ptr<Item>> todo_;    // not yet taken by a worker
  bool ending_ = false;
  std::size_t window_;
  std::vector<std::jthread> workers_;
};

}  // namespace pexa::engine
