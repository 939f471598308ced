// The window's life: its start sequence, hiding to the tray, the return from it, the messages the
// pages share, and the ends of the program.

#include "console/window/console_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QUrl>

#include "common/qt/accessible_names.h"
#include "common/qt/folder_picker.h"
#include "common/qt/mnemonics.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "console/window/console_tray.h"
#include "console/window/pages/settings.h"
#include "console/window/pages/submit_sample.h"
#include "console/window/pages/threat_net.h"
#include "console/window/pages/update_manager.h"
#include "console/window/pages/view_log.h"
#include "console/window/sample_upload.h"
#include "console/window/web_panels.h"
#include "platform/termination_signal.h"

namespace pexa::console {
namespace {

// A box with a short text is narrow, and the window manager then cuts its title ("Information"): the
// box is made as wide as its title needs beside the frame's icon and buttons.
void FitTitle(QMessageBox& box) {
  const QFontMetrics metrics(box.font());
  const int titleBarButtons = 4 * 2 * metrics.height();
  const int needed = metrics.horizontalAdvance(box.windowTitle()) * 6 / 5 + titleBarButtons;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
}

}  // namespace

ConsoleWindow::ConsoleWindow(ConsoleOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      files_(options_.programDir),
      drives_(platform::DriveMap::ForProgram(options_.programDir)),
      // Without a tray to hold the icon, a start with an argument would leave the user nothing to click:
      // the window is shown and ends the program when closed, as after a start without an argument.
      inTrayMode_(options_.startInTray && options_.trayAvailable) {
  tray_ = new ConsoleTray(options_.siteName, this);
  upload_ = new SampleUpload(options_.programDir, drives_, this);
  BuildControls();
  BuildWebPanels();
  qt::FitFrameToScreen(*this, {kClientWidth, kClientHeight});
  qt::GiveMnemonics(*this);
  qt::NameForScreenReaders(*this);
  ConnectHandlers();
  WatchSessionEnd();
  RunStartSequence();
  picker_ = new qt::FolderPicker({.programDir = options_.programDir,
                                  .drives = &drives_,
                                  .clientSize = {353, 284},
                                  .position = QPoint(346, 205),
                                  .browseTitle = "Select Folders: ",
                                  .scanNowName = "Button4",
                                  .scanNow = [this] { StartCustomScan(); }},
                                 this);
}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::RunStartSequence() {
  logPage_->LoadHistoryView();
  ShowVersionLabels();
  ShowScanLabels();
  settingsPage_->LoadSettings();
  ShowPage(kScanSystemPage);
  // The keyboard starts on the page control, where Ctrl+Tab and the arrows turn the pages, not on the
  // site's link that comes first in the window.
  pages_->setFocus();
  panels_->NavigatePanels();
  panels_->SetLoaded(true);
  if (inTrayMode_) {
    tray_->Show();
    tray_->ShowBalloon(2000);
  }
}

void ConsoleWindow::WatchSessionEnd() {
  // The desktop's log-out asks every program to save its work; the console has nothing to save and ends.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnd(); });
  const int descriptor = platform::TerminationDescriptor();
  if (descriptor >= 0) {
    terminationNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(terminationNotifier_, &QSocketNotifier::activated, this, [this] {
      platform::DrainTerminationDescriptor();
      SessionEnd();
    });
  }
}

void ConsoleWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    qt::CenterOnScreen(*this);
  }
  shownOnce_ = true;
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  event->accept();
  EndProgram();
}

bool ConsoleWindow::MayClose() {
  if (!inTrayMode_ || sessionEnding_ || ended_) {
    return true;
  }
  // In tray mode the close only hides the window; the state it had comes back with it.
  hiddenState_ = windowState() & Qt::WindowMinimized;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  tray_->Show();
  tray_->ShowBalloon(1000);
  hide();
  return false;
}

void ConsoleWindow::ShowMainWindow() {
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | hiddenState_);
  raise();
  activateWindow();
  // A panel replaced by the error text since the last load (the computer was offline, say) gets
  // another chance each time the user comes back to the window.
  if (!panels_->Loaded()) {
    panels_->NavigatePanels();
  }
}

bool ConsoleWindow::Updating() const {
  return updatePage_->Updating();
}

void ConsoleWindow::AddSampleFiles(const QStringList& natives) {
  submitPage_->AppendSampleFiles(natives);
}

bool ConsoleWindow::SubmittingSamples() const {
  return submitPage_->Submitting();
}

bool ConsoleWindow::ThreatNetActive() const {
  return threatNetPage_->Active();
}

void ConsoleWindow::ShowPage(int page) {
  pages_->setCurrentIndex(page);
}

void ConsoleWindow::ShowInformation(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
  box.button(QMessageBox::Ok)->setCursor(Qt::PointingHandCursor);
  FitTitle(box);
  box.exec();
  ShowPage(kScanSystemPage);
}

void ConsoleWindow::ShowWarning(const QString& caption, const QString& text) {
  ShowFailure(caption, text, QString());
}

void ConsoleWindow::ShowFailure(const QString& caption, const QString& text, const QString& reason) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
  box.setInformativeText(reason);
  box.button(QMessageBox::Ok)->setCursor(Qt::PointingHandCursor);
  FitTitle(box);
  box.exec();
}

void ConsoleWindow::OpenUrl(const QString& address) {
  QDesktopServices::openUrl(QUrl(address));
}

void ConsoleWindow::AskToExit() {
  const auto answer = QMessageBox::information(this, kApplicationTitle, "Are you sure you wish to exit?",
                                               QMessageBox::Ok | QMessageBox::Cancel);
  if (answer == QMessageBox::Ok) {
    EndProgram();
  }
}

void ConsoleWindow::SessionEnd() {
  sessionEnding_ = true;
  EndProgram();
}

void ConsoleWindow::EndProgram() {
  if (ended_) {
    return;
  }
  ended_ = true;
  // A transfer or a long run waiting in a nested loop ends now, before the window goes.
  qt::BeginQuitting();
  tray_->Hide();
  hide();
  emit ProgramEnding();
}

}  // namespace pexa::console
