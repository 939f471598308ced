#pragma once
// Work that runs on a worker thread of its own so that the caller's thread stays free (a GUI thread
// keeps painting): a network transfer, or packing files with another program. The caller starts it, the
// worker wakes the caller whenever it has queued something, and the caller delivers what was queued on
// its own thread. How the caller waits is its choice: a nested event loop on a GUI thread, WaitHere
// elsewhere.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pexa::common {

class BackgroundWork {
 public:
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  virtual ~BackgroundWork() = default;

  // Starts the worker. `wake` is called on the worker thread when something is queued for the caller
  // that no earlier wake will deliver (and once at the end); it must only arrange for DeliverPending() to
  // run on the caller's thread.
  virtual void Start(std::function<void()> wake) = 0;

  // On the caller's thread: runs the queued callbacks; whether the work has ended.
  virtual bool DeliverPending() = 0;

  // From any thread: asks the worker to stop at its next step.
  virtual void Abort() = 0;

  // Waits for the worker to end (after Abort(), quickly).
  virtual void Join() = 0;
};

// How a caller waits for started work to end. It must leave the work ended (aborted and joined, if
// need be).
using WorkWait = std::function<void(BackgroundWork&)>;

// Starts the work and waits for it on this thread, delivering its events here.
void WaitHere(BackgroundWork& work);
// The same, aborting the work once `stop` is requested.
void WaitHereUnless(BackgroundWork& work, const std::stop_token& stop);

// One function run on a worker thread. Abort() sets the stop token it is given; the function decides how
// soon it notices. What it throws is kept and thrown again by RethrowFailure(). The function reaches its
// caller through Post(): what it posts runs on the caller's thread, in order.
class BackgroundTask final : public BackgroundWork {
 public:
  explicit BackgroundTask(std::function<void(std::stop_token)> work) : work_(std::move(work)) {}
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  BackgroundTask(BackgroundTask&&) = delete;
  BackgroundTask& operator=(BackgroundTask&&) = delete;
  ~BackgroundTask() override;

  void Start(std::function<void()> wake) override;
  bool DeliverPending() override;
  void Abort() override { stop_.request_stop(); }
  void Join() override;

  // From the worker: queues `event` for the caller's thread.
  void Post(std::function<void()> event);
  // From the worker: waits until the caller's thread calls Release() (or the work is aborted) — for what
  // the caller must have answered before the work goes on.
  void WaitForRelease();
  // On the caller's thread: lets a WaitForRelease() go on.
  void Release();

  // Whether Abort() was called (the work may still have finished).
  [[nodiscard]] bool Aborted() const { return stop_.stop_requested(); }

  // After Join(): throws what the function threw, if it did.
  void RethrowFailure() const;

 private:
  std::function<void(std::stop_token)> work_;
  std::stop_source stop_;
  std::atomic<bool> ended_{false};
  std::exception_ptr failure_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable_any released_;
  std::deque<std::function<void()>> queue_;
  bool release_ = false;
  std::thread worker_;
};

}  // namespace pexa::common
