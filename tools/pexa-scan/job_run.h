#pragma once
// The owner's side of a started scan: the 100 ms tick and the job's events, until the work has ended.

#include <string>

#include "platform/stop_signals.h"
#include "scanner/engine/scan_report.h"
#include "scanner/engine/scan_session.h"

namespace pexa::cli {

struct JobOutcome {
  bool failed = false;  // the job reported a failure
  std::string failure;  // what it said
  int signal = 0;       // the signal that stopped the scan before its end, if one did
};

// For a session started with the interrupt's token. Each tick redraws the progress line and adds the new
// results to the report; the job's log lines and its failure are shown on standard error as they arrive. A
// signal stops the job through the session's stop token; the log lines that follow would claim a
// finished scan, so they are not shown. Returns once the workers have ended; the verdict is the
// caller's.
JobOutcome RunJob(scanner::ScanSession& session, scanner::ScanReport& report,
                  const platform::StopOnSignals& interrupt);

}  // namespace pexa::cli
