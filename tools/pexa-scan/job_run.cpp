/*
 * Follows a started scan from the calling thread until its end event arrives. Each pass drains the
 * job's events, does the tick's work if it is due, and then carries out the events.
 */
#include "tools/pexa-scan/job_run.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include "tools/pexa-scan/progress_line.h"

namespace pexa::cli {
namespace {

using scanner::JobEvent;

constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

JobOutcome RunJob(scanner::ScanSession& session, scanner::ScanReport& report,
                  const platform::StopOnSignals& interrupt) {
  ProgressLine progressLine;
  bool ended = false;
  JobOutcome outcome;
  const auto show = [&](const std::string& line) {
    progressLine.Clear();
    std::cerr << line << "\n";
  };
  // Said once, before any line the stopped workers post.
  const auto noticeStop = [&] {
    // The recorded signal doubles as the mark that the notice was given, so later calls do
    // nothing.
    if (outcome.signal == 0 && interrupt.Token().stop_requested()) {
      outcome.signal = interrupt.Signal();
      show("Stop Scan!");
    }
  };
  const auto carryOut = [&](const JobEvent& event) {
    noticeStop();
    if (event.kind == JobEvent::Kind::Log) {
      if (outcome.signal == 0) {
        show(event.line);
      }
      return;
    }
    if (!scanner::IsEnd(event.phase)) {
      return;
    }
    ended = true;
    if (event.phase == scanner::JobPhase::Failed) {
      outcome.failed = true;
      // A Failed event must carry its error, which is read here unchecked. Unlike log lines, it is
      // shown even after a signal.
      outcome.failure = event.error->text;
      show(event.error->text);
    }
  };
  auto nextTick = std::chrono::steady_clock::now() + kTick;
  while (!ended) {
    const std::vector<JobEvent> events = session.DrainBy(nextTick);
    if (std::chrono::steady_clock::now() >= nextTick) {
      // The step is added to the due time, not to the present: a tick due at 100 ms but handled at
      // 130 ms is followed by one due at 200 ms.
      nextTick += kTick;
      noticeStop();
      progressLine.Show(session.Tick());
      report.Add(session.TakeNewResults());
    }
    std::for_each(events.begin(), events.end(), carryOut);
  }
  session.Job().Join();
  // Taken after the join, so results found since the last tick still reach the report.
  report.Add(session.TakeNewResults());
  progressLine.Clear();
  return outcome;
}

}  // namespace pexa::cli
