// The scan window's side of the scan: starting (with the targets of the chosen mode), pausing, resuming
// and stopping it, the progress tick that has the result pages take the job's new results, and what
// happened to the work shown on the window's thread.

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/target_lists.h"
#include "platform/disk_service.h"
#include "platform/mount_table.h"
#include "scanner/engine/progress.h"
#include "scanner/engine/scan_summary.h"
#include "scanner/window/pages/scan_controls.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/suspicious_files.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {
namespace {

// What could not be read is named in the log up to this many; the count follows.
constexpr std::size_t kUnreadableNamed = 10;

// How long the window goes on ticking after the job's end before it shows the end, so that the views
// show the last findings and the final counts first.
constexpr auto kEndPause = std::chrono::milliseconds(1000);

}  // namespace

bool ScanWindow::WriteTargets(common::ScanMode mode) {
  try {
    const std::vector<common::LeftOutEntry> leftOut =
        WriteModeTargets(mode, source_.programDir, folders_, drives_);
    if (!leftOut.empty()) {
      // The scan would walk less than the mode asks for.
      qt::ShowError(this, QString::fromStdString(common::LeftOutText(leftOut)));
      return false;
    }
    return true;
  } catch (const common::FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return false;
  }
}

bool ScanWindow::StartScanOf(common::ScanMode mode) {
  controls_->ChooseMode(mode);
  if (!WriteTargets(mode)) {
    return false;  // the scan would walk the targets of an earlier request
  }
  StartScan();
  return true;
}

void ScanWindow::StartScan() {
  const common::ScanMode mode = controls_->ChosenMode();
  // The views are emptied together with the results and what was reported; the job first ends the
  // workers of an earlier start, so no two starts ever share the state.
  resultsPage_->Clear();
  suspiciousPage_->Clear();
  controls_->ShowScanStarted(mode);
  if (mode == common::ScanMode::Quick && !common::HasWindowsFolder(folders_)) {
    // A Quick scan without a Windows folder has nothing to walk: it ends before it starts.
    coverage_ = PlanCoverage(mode, {}, drives_, folders_, platform::ReadMountInfo(),
                             platform::LockedVolumesOfMachine());
    ShowSummary(JobState(), std::nullopt);
    return;
  }
  session_->Start();
  coverage_ = PlanCoverage(mode, session_->Job().Targets(), drives_, folders_, platform::ReadMountInfo(),
                           platform::LockedVolumesOfMachine());
  progressTick_->start();
  controls_->ShowPhase(session_->Phase());
}

void ScanWindow::PauseScan() {
  session_->Pause();
  controls_->ShowPhase(session_->Phase());
}

void ScanWindow::ResumeScan() {
  session_->Resume();
  controls_->ShowPhase(session_->Phase());
}

void ScanWindow::StopScan() {
  session_->Stop();
  progressTick_->stop();
  // Also after the scan has ended by itself: the button stays enabled until it is pressed.
  controls_->ShowStopped();
  controls_->ShowPhase(session_->Phase());
}

void ScanWindow::OnProgressTick() {
  controls_->ShowProgress(session_->Tick());
  const NewResults fresh = session_->TakeNewResults();
  resultsPage_->AppendThreats(fresh.threats);
  suspiciousPage_->AppendSuspicious(fresh.suspicious);
  // Counted after the new rows are in, so the count always matches the list the user sees.
  controls_->ShowThreatCount(ThreatRows().rowCount());
}

void ScanWindow::TakeJobEvents() {
  if (!session_) {
    return;  // the window is going
  }
  for (const JobEvent& event : session_->Drain()) {
    OnJobEvent(event);
  }
}

void ScanWindow::OnJobEvent(const JobEvent& event) {
  if (event.kind == JobEvent::Kind::Log) {
    controls_->AppendLog(QString::fromStdString(event.line));
    return;
  }
  if (IsEnd(event.phase)) {
    QTimer::singleShot(kEndPause, this, [this, event] {
      // A start since has emptied the views and shows its own run.
      if (session_ && session_->Job().IsCurrent(event)) {
        ShowEnd(event);
        controls_->ShowPhase(session_->Phase());
      }
    });
    return;
  }
  controls_->ShowPhase(session_->Phase());
}

void ScanWindow::ShowEnd(const JobEvent& event) {
  std::optional<std::string> failure;
  if (event.phase == JobPhase::Failed && event.error) {
    failure = event.error->text;
    const QString text = QString::fromStdString(*failure);
    controls_->AppendLog(text);
    // Not modal: what follows must still be shown behind the box.
    qt::ShowErrorLater(this, text);
  }
  progressTick_->stop();
  // The scan is over: what it could not read ends the log, so a clean result is not taken for a full one.
  const JobState& state = session_->State();
  if (const auto summary = state.UnreadableSummary()) {
    const std::vector<UnreadableEntry> unreadable = state.UnreadableEntries();
    for (std::size_t i = 0; i < std::min(unreadable.size(), kUnreadableNamed); ++i) {
      controls_->AppendLog(QString::fromStdString(unreadable[i].path + ": " + unreadable[i].reason));
    }
    controls_->AppendLog(QString::fromStdString(*summary));
  }
  ShowSummary(state, failure);
}

void ScanWindow::ShowSummary(const JobState& state, const std::optional<std::string>& failure) {
  const Uncovered* gap = coverage_.FirstShortfall();
  const QString verdict =
      QString::fromStdString(failure ? "Scan not complete: " + *failure : Verdict(coverage_));
  if (failure || gap != nullptr) {
    controls_->AppendLog(verdict);  // first, so that it is read before what the summary lists
  }
  for (const std::string& line : SummaryLines(coverage_, state)) {
    controls_->AppendLog(QString::fromStdString(line));
  }
  if (!failure && gap == nullptr) {
    controls_->ShowScanOver();
    return;
  }
  controls_->ShowIncomplete(verdict);
  if (gap != nullptr) {
    const QString advice = QString::fromStdString(gap->advice);
    controls_->AppendLog(advice);
    if (!failure) {
      qt::ShowErrorLater(this, verdict + "\n\n" + advice);  // a failure has its box already
    }
  }
}

}  // namespace pexa::scanner
