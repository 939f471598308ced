// What the window's controls and the tray menu do when used.

#include <QEvent>
#include <QLabel>
#include <QTabWidget>

#include "common/qt/link_label.h"
#include "console/window/console_tray.h"
#include "console/window/console_window.h"
#include "console/window/pages/scan_system.h"
#include "console/window/pages/submit_sample.h"
#include "console/window/pages/threat_net.h"
#include "console/window/pages/update_manager.h"
#include "console/window/sample_upload.h"

namespace pexa::console {

void ConsoleWindow::ConnectHandlers() {
  connect(scanPage_, &ScanSystemPage::ScanRequested, this, &ConsoleWindow::ScanFromPage);
  connect(scanPage_, &ScanSystemPage::UpdateCheckRequested, this, &ConsoleWindow::CheckForUpdatesOnItsPage);

  connect(updatePage_, &UpdateManagerPage::Completed, this, &ConsoleWindow::ShowInformation);
  connect(updatePage_, &UpdateManagerPage::Failed, this, &ConsoleWindow::ShowFailure);
  connect(updatePage_, &UpdateManagerPage::VersionsChanged, this, &ConsoleWindow::ShowVersionLabels);
  connect(updatePage_, &UpdateManagerPage::InstallerStarted, this, &ConsoleWindow::EndProgram);
  connect(updatePage_, &UpdateManagerPage::DetailsRequested, this, [this] { OpenUrl(options_.siteUrl); });
  connect(upload_, &SampleUpload::Completed, this, &ConsoleWindow::ShowInformation);
  connect(upload_, &SampleUpload::Failed, this, &ConsoleWindow::ShowWarning);
  // A click anywhere in the Threat Net list, on an item or not, allows "Submit Sample"'s "Delete
  // Selected" as a click in its own list does.
  connect(threatNetPage_, &ThreatNetPage::ListClicked, submitPage_, &SubmitSamplePage::AllowDelete);

  // A click on the icon shows the window on the page it had; the menu's items choose their page.
  connect(tray_, &ConsoleTray::IconClicked, this, &ConsoleWindow::ShowMainWindow);
  connect(tray_, &ConsoleTray::OpenRequested, this, [this] {
    ShowMainWindow();
    ShowPage(kScanSystemPage);
  });
  // Scans from the tray leave the window as it is and never ask the reminder.
  connect(tray_, &ConsoleTray::QuickScanRequested, this, [this] { LaunchScan(common::ScanMode::Quick); });
  connect(tray_, &ConsoleTray::FullScanRequested, this, [this] { LaunchScan(common::ScanMode::Full); });
  connect(tray_, &ConsoleTray::CustomScanRequested, this, [this] { LaunchScan(common::ScanMode::Custom); });
  connect(tray_, &ConsoleTray::SubmitSampleRequested, this, [this] {
    ShowMainWindow();
    ShowPage(kSubmitSamplePage);
  });
  connect(tray_, &ConsoleTray::UpdateManagerRequested, this, [this] {
    ShowMainWindow();
    CheckForUpdatesOnItsPage();
  });
  connect(tray_, &ConsoleTray::VisitRequested, this, [this] { OpenUrl(options_.siteUrl); });
  connect(tray_, &ConsoleTray::ExitRequested, this, &ConsoleWindow::AskToExit);
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == siteLink_ && qt::LinkFollowed(*event)) {
    OpenUrl(options_.siteUrl);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ConsoleWindow::CheckForUpdatesOnItsPage() {
  // "Check for Updates" starts the update run that the update manager's page connects to it.
  ShowPage(kUpdateManagerPage);
  updatePage_->CheckForUpdates();
}

}  // namespace pexa::console
