/*
 * Carries a job's events from its worker threads to the owner through a queue guarded by a mutex.
 * Results take another way: they stay in the shared state, and two counters remember how many were
 * handed out. Those counters have no lock, so starts and takes belong on one thread.
 */
#include "scanner/engine/scan_session.h"

#include <utility>

namespace pexa::scanner {

ScanSession::ScanSession(ScanContext context, std::function<void()> wake)
    : wake_(std::move(wake)),
      job_(std::move(context), state_, [this](JobEvent event) { Queue(std::move(event)); }) {}

void ScanSession::Queue(JobEvent event) {
  {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  queued_.notify_one();
  // Called with the lock released, so that a wake which drains at once does not deadlock.
  if (wake_) {
    wake_();
  }
}

void ScanSession::Start(std::stop_token stop) {
  threatsTaken_ = 0;
  unreadableTaken_ = 0;
  // Goes before the source is replaced: destroying the callback waits for one running on another
  // thread, which uses that source.
  ownersStop_.reset();
  stop_ = std::stop_source();
  job_.StartScan(stop_.get_token());
  ownersStop_.emplace(std::move(stop), std::function<void()>([this] { stop_.request_stop(); }));
}

Progress ScanSession::Tick() const {
  return ComputeProgress(state_, job_.WorkerRunning(ScanJob::Worker::KnownFiles));
}

std::vector<JobEvent> ScanSession::TakeCurrent() {
  std::vector<JobEvent> current;
  for (JobEvent& event : events_) {
    if (job_.IsCurrent(event)) {
      current.push_back(std::move(event));
    }
  }
  events_.clear();
  return current;
}

std::vector<JobEvent> ScanSession::Drain() {
  const std::lock_guard lock(mutex_);
  return TakeCurrent();
}

std::vector<JobEvent> ScanSession::DrainBy(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  queued_.wait_until(lock, deadline, [this] { return !events_.empty(); });
  return TakeCurrent();
}

NewResults ScanSession::TakeNewResults() {
  NewResults found{state_.ReportThreatsFrom(threatsTaken_),
                   state_.ReportSuspiciousFrom(state_.ReportedSuspiciousCount()),
                   state_.UnreadableEntriesFrom(unreadableTaken_)};
  // Advances by what was received, so entries added meanwhile wait for the next take: 5 taken plus
  // 3 new makes 8.
  threatsTaken_ += found.threats.size();
  unreadableTaken_ += found.unreadable.size();
  return found;
}

}  // namespace pexa::scanner
