// The parts of the scan window, placed as the product's window has always placed them: a fixed client
// area, the scan controls above the result pages. Places, sizes and column widths are the design's; the
// layout factor scales them all, in each part as here.

#include <QTabWidget>
#include <QTimer>

#include "common/qt/folder_picker.h"
#include "common/qt/placed_widgets.h"
#include "scanner/window/accessible_shown_parts.h"
#include "scanner/window/pages/scan_controls.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/scanner_logs.h"
#include "scanner/window/pages/suspicious_files.h"
#include "scanner/window/scan_window.h"
#include "scanner/window/skin.h"

namespace pexa::scanner {
namespace {

constexpr int kTickMs = 100;
// The scan controls take the top of the client area down to the result pages.
constexpr int kControlsHeight = 232;

using qt::Make;

}  // namespace

void ScanWindow::BuildControls() {
  ExposeShownPartsOnly(*this);
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowIconText(kProgramName);  // what a taskbar shows for the window
  setWindowIcon(ApplicationIcon());
  qt::FixFrame(*this, {kClientWidth, kClientHeight});

  controls_ = Make<ScanControls>(this, "ScanControls", {0, 0, kClientWidth, kControlsHeight}, drives_,
                                 folders_, session_->State());
  BuildPages();

  progressTick_ = new QTimer(this);
  progressTick_->setObjectName("Timer1");
  progressTick_->setInterval(kTickMs);
}

void ScanWindow::BuildPages() {
  pages_ = Make<QTabWidget>(this, "PageControl1", {8, 234, 688, 304});
  pages_->setDocumentMode(false);

  resultsPage_ = new ScanResultsPage(Results(), driver_);
  suspiciousPage_ = new SuspiciousFilesPage(Results(), [this] { return controls_->QuickScanChosen(); });
  logsPage_ = new ScannerLogsPage(source_.programDir);

  for (const auto& [page, tab] : {std::pair<QWidget*, const char*>{resultsPage_, "Scan Results"},
                                  {suspiciousPage_, "Suspicious File"}}) {
    pages_->addTab(page, tab);
    page->setAccessibleName(tab);
  }
  pages_->setCurrentIndex(0);
  // The log page is reached by code only: it has no tab a user (or a screen reader) could pick, and it
  // is never shown.
  logsPage_->setParent(this);
  logsPage_->hide();
}

void ScanWindow::ConnectHandlers() {
  connect(controls_, &ScanControls::ScanRequested, this, &ScanWindow::StartScan);
  connect(controls_, &ScanControls::TargetsChosen, this, &ScanWindow::WriteTargets);
  connect(controls_, &ScanControls::PauseRequested, this, &ScanWindow::PauseScan);
  connect(controls_, &ScanControls::ResumeRequested, this, &ScanWindow::ResumeScan);
  connect(controls_, &ScanControls::StopRequested, this, &ScanWindow::StopScan);
  connect(controls_, &ScanControls::CustomFoldersRequested, this, [this] { picker_->exec(); });
  connect(pages_, &QTabWidget::currentChanged, this, &ScanWindow::OnPageChanged);
  connect(progressTick_, &QTimer::timeout, this, &ScanWindow::OnProgressTick);
}

}  // namespace pexa::scanner
