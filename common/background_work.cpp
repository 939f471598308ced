#include "common/background_work.h"

#include <condition_variable>
#include <mutex>

namespace pexa::common {

void WaitHere(BackgroundWork& work) {
  WaitHereUnless(work, {});
}

void WaitHereUnless(BackgroundWork& work, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable woken;
  bool pending = false;
  // The worker calls this for the last time before it ends, and the work is joined below, so the
  // locals it uses outlive every call.
  work.Start([&] {
    {
      const std::scoped_lock lock(mutex);
      pending = true;
    }
    woken.notify_one();
  });
  {
    // Registered once the work has started; a stop requested before that aborts it at once.
    const std::stop_callback abort(stop, [&work] { work.Abort(); });
    while (!work.DeliverPending()) {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return pending; });
      pending = false;
    }
  }
  work.Join();
  // Whatever the worker queued last still reaches the caller.
  work.DeliverPending();
}

BackgroundTask::~BackgroundTask() {
  Abort();
  Join();
}

void BackgroundTask::Start(std::function<void()> wake) {
  wake_ = std::move(wake);
  worker_ = std::thread([this] {
    try {
      work_(stop_.get_token());
    } catch (...) {
      failure_ = std::current_exception();
    }
    ended_ = true;
    if (wake_) {
      wake_();
    }
  });
}

bool BackgroundTask::DeliverPending() {
  // Read first: once the worker has ended, everything it posted is in the queue.
  const bool ended = ended_;
  std::deque<std::function<void()>> events;
  {
    const std::scoped_lock lock(mutex_);
    events.swap(queue_);
  }
  for (const std::function<void()>& event : events) {
    event();
  }
  return ended;
}

void BackgroundTask::Post(std::function<void()> event) {
  bool first = false;
  {
    const std::scoped_lock lock(mutex_);
    first = queue_.empty();
    queue_.push_back(std::move(event));
  }
  // Only an event that finds the queue empty wakes the caller: the wake of the one before it is still
  // on its way, and DeliverPending takes the whole queue. A worker that posts for every file it looks
  // at would otherwise wake the caller's thread (a system call and a switch) for each one.
  if (first && wake_) {
    wake_();
  }
}

void BackgroundTask::WaitForRelease() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, stop_.get_token(), [this] { return release_; });
  release_ = false;
}

void BackgroundTask::Release() {
  {
    const std::scoped_lock lock(mutex_);
    release_ = true;
  }
  released_.notify_one();
}

void BackgroundTask::Join() {
  if (worker_.joinable()) {
    worker_.join();
  }
}

void BackgroundTask::RethrowFailure() const {
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

}  // namespace pexa::common
