#pragma once
// Work on a few threads while the walk goes on, its results handed back in the order the work was
// given, so that whatever is decided from them is decided in walk order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pexa::scanner {

class OrderedWork {
 public:
  // Run on a worker; what it returns (if anything) is called on the adding thread, in order.
  using Task = std::function<std::function<void()>()>;

  // Starts a worker per core (at most `mostThreads`), and adds one, up to `mostThreads`, for each read
  // of a task that must wait for its data while more tasks are waiting (see platform::WatchReadWaits):
  // from a warm cache a worker per core keeps the cores busy, and more would only take turns on them,
  // while from a cold one every worker waits on its read and more of them keep more reads in flight.
  explicit OrderedWork(unsigned mostThreads);
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;
  ~OrderedWork();  // hands back nothing more: call Finish first

  // Queues `task`, hands back what is ready in order, and waits while too much is in hand, so that
  // memory and descriptors stay bounded. Tasks reach the workers a few at a time: waking a worker for
  // each would cost more than a small file's work.
  void Add(Task task);
  // Gives the tasks added so far to the workers now, and hands back what is ready, where the adding
  // thread has time to spare for a wake-up each.
  void Send();

  // Waits for everything queued and hands it all back in order.
  void Finish();
  // Waits for a few tasks more (or the rest) and hands back what is ready in order; whether any remain.
  bool FinishSome();

  // Takes back, in order, every task no worker has begun, as if it had never been added: a stop or a
  // pause then waits only for the few tasks begun, not for a window of files. Added again later, they
  // keep their place before whatever is added after them.
  std::vector<Task> Withdraw();

  // How many workers there are now.
  [[nodiscard]] std::size_t Workers();

 private:
  struct Item {
    std::uint64_t number = 0;  // its place in the order
    Task task;
    std::function<void()> handBack;  // set by a worker, with ready
    bool ready = false;
  };

  void Work();
  // As a worker's read is about to wait: a worker more, while tasks are waiting and the most are not
  // yet there. Called with mutex_ held.
  void AddWorker();
  void MarkReady(Item& item, std::function<void()> handBack);
  // Gives the batch to the workers, then hands back every ready item at the front, having waited first
  // (when the window is full, or in any case) until a batch of it is ready, or until all of it is.
  enum class Wait { IfFull, ForABatch, ForAll };
  void Flush(Wait wait);

  // The adding thread's alone.
  std::vector<std::unique_ptr<Item>> batch_;  // not yet given to the workers
  std::uint64_t added_ = 0;

  std::mutex mutex_;
  std::condition_variable queued_;            // workers: a task to run, or the end
  std::condition_variable finished_;          // the adding thread: enough is ready at the front
  std::deque<std::unique_ptr<Item>> inHand_;  // in order, given to the workers and not yet handed back
  std::deque<Item*> todo_;                    // not yet taken by a worker (owned by inHand_)
  std::uint64_t frontNumber_ = 0;             // the number of inHand_'s front
  std::size_t readyAtFront_ = 0;              // how many at the front of inHand_ are ready, in a row
  std::size_t wanted_ = 0;                    // readyAtFront_ the adding thread waits for; 0 when not
  bool ending_ = false;

  std::size_t window_;
  std::size_t mostWorkers_;
  std::vector<std::jthread> workers_;  // added to under mutex_, until ending_
};

}  // namespace pexa::scanner
