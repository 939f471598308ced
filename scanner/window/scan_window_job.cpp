// The scan window's side of the scan job: starting, pausing, resuming and stopping it, the progress
// tick that has the result pages take the job's new results.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "common/qt/custom_folders_dialog.h"
#include "common/qt/error_box.h"
#include "common/target_lists.h"
#include "platform/mount_table.h"
#include "scanner/engine/progress.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/suspicious_files.h"
#include "scanner/window/path_label.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {
namespace {

constexpr const char* kScanNow = "Scan Now";
constexpr const char* kPauseScan = "Pause Scan";
constexpr const char* kResumeScan = "Resume Scan";
// What could not be read is named in the log up to this many; the count follows.
constexpr std::size_t kUnreadableNamed = 10;

// "Drive C: /mnt/win (fixed, read-only)": the map the scan uses, so a user can see which Windows it scans.
QString DriveLine(const platform::DriveMap& drives, char letter) {
  const std::filesystem::path target = *drives.Target(letter);
  return QString("Drive %1: %2 (%3, %4)")
      .arg(QChar(letter), QString::fromStdString(target.string()),
           QString::fromUtf8(platform::DriveTypeName(drives.TypeOf(letter)).data()),
           platform::MountedReadOnly(target) ? "read-only" : "read-write");
}

}  // namespace

void TForm1::suitempButton1Click() {
  const QString caption = Button1->text();
  if (caption == kScanNow) {
    StartScan();
  } else if (caption == kPauseScan) {
    PauseScan();
  } else if (caption == kResumeScan) {
    ResumeScan();
  }
}

void TForm1::StartScan() {
  // The views are emptied together with the results and the shown paths; the job first ends the
  // workers of an earlier start, so no two starts ever share the state.
  resultsPage_->Clear();
  suspiciousPage_->Clear();
  job_->StartScan();
  Timer1->start();
  Button_stop->setEnabled(true);
  Memo2->appendPlainText("You have selected " + CheckedModeCaption());
  for (const char letter : drives_.Letters()) {
    Memo2->appendPlainText(DriveLine(drives_, letter));
  }
  if (RadioButton1->isChecked() && !HasWindowsFolder(folders_)) {
    Memo2->appendPlainText(kNoWindowsFolderText);  // the scan ends at once: say why it found nothing
  }
  Button1->setText(kPauseScan);
}

void TForm1::PauseScan() {
  job_->PauseScan();
  Button1->setText(kResumeScan);
}

void TForm1::ResumeScan() {
  job_->ResumeScan();
  Button1->setText(kPauseScan);
}

void TForm1::suitempButton10Click() {
  job_->StopScan();
  Timer1->stop();
  Button1->setText(kScanNow);
  Label_Path->setText("Stop Scan!");
  Button_stop->setEnabled(false);
}

void TForm1::Timer1Timer() {
  const bool knownPass = job_->WorkerRunning(engine::ScanJob::Worker::KnownFiles);
  const engine::Progress progress = engine::ComputeProgress(state_, knownPass);
  Label_zongshu->setText(QString::number(progress.totalFiles));
  if (!knownPass) {
    Label_yijing->setText(QString::number(progress.walkedFiles));
  }
  // The bar cannot show more than full, nor an empty range (Qt would show a busy bar for 0..0).
  const int maximum = std::max(progress.maximum, 1);
  ProgressBar1->setRange(0, maximum);
  ProgressBar1->setValue(std::clamp(progress.position, 0, maximum));
  // Qt repaints a bar only when its value moved by 1% of the range, so its own percentage would lag
  // Label_per by a point: paint it on every tick.
  ProgressBar1->update();
  Label_per->setText(QString::fromStdString(progress.percent));
  Label_Path->setText(QString::fromStdString(progress.currentPath));
  Label_Path->setToolTip(Label_Path->text());
  resultsPage_->TakeNewThreats();
  suspiciousPage_->TakeNewSuspicious();
  // Counted after the new rows are in, so the count always matches the list the user sees.
  Label_spy->setText(QString::number(ThreatRows().rowCount()));
}

void TForm1::OnJobEvent(const engine::JobEvent& event) {
  if (!job_ || !job_->IsCurrent(event)) {
    return;  // a worker of an earlier start: the new start has set all of this already
  }
  const QString text = QString::fromStdString(event.text);
  switch (event.kind) {
    case engine::JobEvent::Kind::AppendLog:
      Memo2->appendPlainText(text);
      break;
    case engine::JobEvent::Kind::TimerOff:
      Timer1->stop();
      // The scan is over: what it could not read ends the log, so a clean result is not taken for a
      // full one.
      if (const auto summary = state_.UnreadableSummary()) {
        const std::vector<engine::UnreadableEntry> unreadable = state_.UnreadableEntries();
        for (std::size_t i = 0; i < std::min(unreadable.size(), kUnreadableNamed); ++i) {
          Memo2->appendPlainText(QString::fromStdString(unreadable[i].path + ": " + unreadable[i].reason));
        }
        Memo2->appendPlainText(QString::fromStdString(*summary));
      }
      break;
    case engine::JobEvent::Kind::PathLabel:
      Label_Path->setText(text);
      Label_Path->setToolTip(text);
      break;
    case engine::JobEvent::Kind::ButtonCaption:
      Button1->setText(text);
      break;
    case engine::JobEvent::Kind::Failure:
      Memo2->appendPlainText(text);
      // Not modal: the job's remaining events must still be carried out behind the box.
      qt::ShowErrorLater(this, text);
      break;
  }
}

}  // namespace pexa::scanner
