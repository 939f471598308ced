// The scan window's side of the scan job: starting, pausing, resuming and stopping it, the progress
// tick that has the result pages take the job's new results, and the job's events carried out on the
// window's thread.

#include <QTimer>
#include <algorithm>

#include "common/qt/error_box.h"
#include "scanner/engine/progress.h"
#include "scanner/window/pages/scan_controls.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/suspicious_files.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {
namespace {

// What could not be read is named in the log up to this many; the count follows.
constexpr std::size_t kUnreadableNamed = 10;

}  // namespace

void ScanWindow::StartScan() {
  // The views are emptied together with the results and the shown paths; the job first ends the
  // workers of an earlier start, so no two starts ever share the state.
  resultsPage_->Clear();
  suspiciousPage_->Clear();
  job_->StartScan();
  Timer1->start();
  controls_->ShowScanStarted();
}

void ScanWindow::PauseScan() {
  job_->PauseScan();
  controls_->ShowPaused();
}

void ScanWindow::ResumeScan() {
  job_->ResumeScan();
  controls_->ShowResumed();
}

void ScanWindow::suitempButton10Click() {
  job_->StopScan();
  Timer1->stop();
  controls_->ShowStopped();
}

void ScanWindow::Timer1Timer() {
  const bool knownPass = job_->WorkerRunning(ScanJob::Worker::KnownFiles);
  controls_->ShowProgress(ComputeProgress(state_, knownPass), knownPass);
  resultsPage_->TakeNewThreats();
  suspiciousPage_->TakeNewSuspicious();
  // Counted after the new rows are in, so the count always matches the list the user sees.
  controls_->ShowThreatCount(ThreatRows().rowCount());
}

void ScanWindow::OnJobEvent(const JobEvent& event) {
  if (!job_ || !job_->IsCurrent(event)) {
    return;  // a worker of an earlier start: the new start has set all of this already
  }
  const QString text = QString::fromStdString(event.text);
  switch (event.kind) {
    case JobEvent::Kind::AppendLog:
      controls_->AppendLog(text);
      break;
    case JobEvent::Kind::TimerOff:
      Timer1->stop();
      // The scan is over: what it could not read ends the log, so a clean result is not taken for a
      // full one.
      if (const auto summary = state_.UnreadableSummary()) {
        const std::vector<UnreadableEntry> unreadable = state_.UnreadableEntries();
        for (std::size_t i = 0; i < std::min(unreadable.size(), kUnreadableNamed); ++i) {
          controls_->AppendLog(QString::fromStdString(unreadable[i].path + ": " + unreadable[i].reason));
        }
        controls_->AppendLog(QString::fromStdString(*summary));
      }
      break;
    case JobEvent::Kind::PathLabel:
      controls_->ShowPath(text);
      break;
    case JobEvent::Kind::ButtonCaption:
      controls_->SetScanButtonCaption(text);
      break;
    case JobEvent::Kind::Failure:
      controls_->AppendLog(text);
      // Not modal: the job's remaining events must still be carried out behind the box.
      qt::ShowErrorLater(this, text);
      break;
  }
}

}  // namespace pexa::scanner
