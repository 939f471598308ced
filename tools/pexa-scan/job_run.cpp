#include "tools/pexa-scan/job_run.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include "tools/pexa-scan/interruption.h"
#include "tools/pexa-scan/progress_line.h"

namespace pexa::cli {
namespace {

using scanner::JobEvent;

constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

JobOutcome RunJob(scanner::ScanSession& session, scanner::ScanReport& report) {
  ProgressLine progressLine;
  bool ended = false;
  JobOutcome outcome;
  const auto show = [&](const std::string& line) {
    progressLine.Clear();
    std::cerr << line << "\n";
  };
  const auto carryOut = [&](const JobEvent& event) {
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
      outcome.failure = event.error->text;
      show(event.error->text);
    }
  };
  auto nextTick = std::chrono::steady_clock::now() + kTick;
  while (!ended) {
    const std::vector<JobEvent> events = session.DrainBy(nextTick);
    if (std::chrono::steady_clock::now() >= nextTick) {
      nextTick += kTick;
      if (outcome.signal == 0 && InterruptingSignal() != 0) {
        outcome.signal = InterruptingSignal();
        session.Stop();
        show("Stop Scan!");
      }
      progressLine.Show(session.Tick());
      // No rows to show them in: the take records them as shown, as the window's views would.
      report.Add(session.TakeNewResults());
    }
    std::for_each(events.begin(), events.end(), carryOut);
  }
  session.Job().Join();
  report.Add(session.TakeNewResults());
  progressLine.Clear();
  return outcome;
}

}  // namespace pexa::cli
