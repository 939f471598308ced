#include "common/background_work.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pexa::common {

void WaitHere(BackgroundWork& work) {
  WaitHereUnless(work, nullptr);
}

void WaitHereUnless(BackgroundWork& work, const std::atomic<bool>* stop) {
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
  while (!work.DeliverPending()) {
    std::unique_lock lock(mutex);
    if (stop == nullptr) {
      woken.wait(lock, [&] { return pending; });
    } else if (!woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return pending; }) && *stop) {
      // A flag set by a signal handler wakes nobody: it is looked at every 50 ms.
      work.Abort();
    }
    pending = false;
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
  worker_ = std::thread([this, wake = std::move(wake)] {
    try {
      work_(stop_.get_token());
    } catch (...) {
      failure_ = std::current_exception();
    }
    ended_ = true;
    if (wake) {
      wake();
    }
  });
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
