#pragma once
// A scan as its owner runs it: the job, the state its workers share, and the events they post, queued
// until the owner takes them on its own thread. A window and the command-line scanner own one each and
// drive it the same way: start, pause, resume and stop it; tick (the progress); drain (the events, in
// the order they were posted); take the results.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "scanner/engine/job_state.h"
#include "scanner/engine/progress.h"
#include "scanner/engine/scan_job.h"

namespace pexa::scanner {

// The results a take found new since the one before.
struct NewResults {
  std::vector<ThreatResult> threats;
  std::vector<std::string> suspicious;
  std::vector<UnreadableEntry> unreadable;
};

class ScanSession {
 public:
  // `wake` is called on a worker thread each time an event is queued, so that an owner with an event
  // loop can have the events drained on its own thread; an owner without one waits in DrainBy instead.
  explicit ScanSession(ScanContext context, std::function<void()> wake = {});
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;
  ~ScanSession() = default;  // the job goes first, and waits for its workers

  // A new start: the state is emptied with it, and so is what the takes have taken. Each start has a
  // stop source of its own; a stop requested through `stop` (the owner's: a signal, the program's end)
  // is passed on to it.
  void Start(std::stop_token stop = {});
  void Pause() { job_.PauseScan(); }
  void Resume() { job_.ResumeScan(); }
  // Requests the current start's stop, as `stop` would.
  void Stop() { stop_.request_stop(); }
  [[nodiscard]] JobPhase Phase() const { return job_.Phase(); }

  // Where the scan stands now, for the progress tick.
  [[nodiscard]] Progress Tick() const;
  // The events of the current start queued since the last drain, in the order they were posted. Those of
  // an earlier start are dropped: the start after them has set all they would.
  [[nodiscard]] std::vector<JobEvent> Drain();
  // As Drain, after waiting until an event is queued or the deadline has come.
  [[nodiscard]] std::vector<JobEvent> DrainBy(std::chrono::steady_clock::time_point deadline);
  // The results not handed out yet, each once, recorded as reported: the threats and suspicious files,
  // and what could not be read. A window and the command-line scanner take them at each tick, the same
  // way; what is found stays found whether or not anyone takes it. Suspicious files the owner withdrew
  // while the scan runs (the window's "Clear All") are handed out again with the next take.
  [[nodiscard]] NewResults TakeNewResults();

  [[nodiscard]] JobState& State() { return state_; }
  [[nodiscard]] const JobState& State() const { return state_; }
  [[nodiscard]] ScanJob& Job() { return job_; }
  [[nodiscard]] const ScanJob& Job() const { return job_; }

 private:
  void Queue(JobEvent event);
  [[nodiscard]] std::vector<JobEvent> TakeCurrent();  // with mutex_ held

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<JobEvent> events_;
  std::size_t threatsTaken_ = 0;
  std::size_t unreadableTaken_ = 0;
  JobState state_;
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> ownersStop_;  // passes the owner's on
  ScanJob job_;  // last: its workers end before the state and the queue they post to go
};

}  // namespace pexa::scanner
