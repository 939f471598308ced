#include "scanner/window/scan_window.h"

#include <QCloseEvent>
#include <QTabWidget>

#include "common/qt/accessible_names.h"
#include "common/qt/error_box.h"
#include "common/qt/folder_picker.h"
#include "common/qt/mnemonics.h"
#include "common/qt/placed_widgets.h"
#include "common/scan_mode.h"
#include "platform/shell_folders.h"
#include "scanner/window/pages/scan_controls.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/scanner_logs.h"
#include "scanner/window/pages/suspicious_files.h"

namespace pexa::scanner {

ScanWindow::ScanWindow(database::DatabaseSource source, QStringList arguments, QWidget* parent)
    : qt::StartUpForm(parent),
      source_(std::move(source)),
      arguments_(std::move(arguments)),
      drives_(platform::DriveMap::ForProgram(source_.programDir)),
      driver_(source_.programDir, drives_) {
  const std::optional<std::string> loadError = LoadScanData();
  BuildControls();
  qt::FitFrameToScreen(*this, {kClientWidth, kClientHeight});
  qt::GiveMnemonics(*this);
  qt::NameForScreenReaders(*this);
  ConnectHandlers();
  FinishStartUp(loadError);
  // The picker is made after the window's start-up, so it reads path1.ls after the databases are loaded.
  picker_ = new qt::FolderPicker({.programDir = source_.programDir,
                                  .drives = &drives_,
                                  .clientSize = {332, 261},
                                  .position = std::nullopt,
                                  .browseTitle = "Select Folders:",
                                  .scanNowName = "Button3",
                                  .scanNow = [this] { StartScan(); }},
                                 this);
}

ScanWindow::~ScanWindow() {
  ShutDown();
}

std::optional<std::string> ScanWindow::LoadScanData() {
  folders_ = common::BuildFolderTable(platform::SpecialFolders::ForCurrentUser(drives_));
  std::optional<std::string> error = LoadDatabaseSet(databases_, source_);
  // The job reads the databases as it is made, so it comes after them.
  session_ = std::make_unique<ScanSession>(
      ScanContext{databases_, folders_, source_.keys, drives_, source_.programDir}, [this] {
        // Workers never touch a control: the events are taken on the window's thread, in order.
        QMetaObject::invokeMethod(
            this, [this] { TakeJobEvents(); }, Qt::QueuedConnection);
      });
  // The job state exists from here on, counters at 0 and "High-speed" set.
  session_->State().speed = ScanSpeed::HighSpeed;
  return error;
}

void ScanWindow::FinishStartUp(const std::optional<std::string>& error) {
  pages_->setStyleSheet("QTabWidget::pane { background: white; }");
  if (error) {
    // The window opens all the same; every list a scan reads exists, some of them empty.
    qt::ShowError(nullptr, QString::fromStdString(*error));
    return;
  }
  suspiciousPage_->ShowNotice();
}

void ScanWindow::ShutDown() {
  // Workers first: they use the state, the folder table and the databases until they have ended.
  session_.reset();
  // The service goes with the window whether or not this run removed anything: an earlier run may have
  // left it behind. The state and the folder table hold nothing the driver needs, so their release
  // (with the members, after this) may follow.
  driver_.DriverClose();
}

void ScanWindow::closeEvent(QCloseEvent* event) {
  if (session_) {
    session_->Stop();  // so that the workers are quick to end when the window goes
  }
  QWidget::closeEvent(event);
}

void ScanWindow::FirstActivation() {
  for (const QString& argument : std::as_const(arguments_)) {
    StartScanOf(common::ModeOfArgument(argument.toStdString()));
  }
}

void ScanWindow::OnPageChanged(int /*page*/) {
  logsPage_->LoadHistoryView();
}

ResultListModel& ScanWindow::ThreatRows() const {
  return resultsPage_->Rows();
}

ResultListModel& ScanWindow::SuspiciousRows() const {
  return suspiciousPage_->Rows();
}

ResultsContext ScanWindow::Results() {
  return {source_.programDir, drives_, databases_, session_->State()};
}

}  // namespace pexa::scanner
