// The "Update Manager" page: one update run per click of "Check for Updates" (the other starts click it
// too), its rows, its progress bar and what it tells the user.

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "common/qt/nested_transfer.h"
#include "common/qt/transfer_bar.h"
#include "common/vendor_config.h"
#include "console/engine/update_run.h"
#include "console/window/console_window.h"

namespace pexa::console {

void TForm1::AddUpdateRow(const QString& caption) {
  const int row = ListView_Up->rowCount();
  ListView_Up->insertRow(row);
  ListView_Up->setItem(row, 0, new QTableWidgetItem(caption));
  ListView_Up->setItem(row, 1, new QTableWidgetItem(update_text::kNewStatus));
}

void TForm1::ShowUpdateMessage(const UpdateMessage& message) {
  const QString caption = QString::fromStdString(message.caption);
  const QString text = QString::fromStdString(message.text);
  switch (message.kind) {
    case MessageKind::Notice:
      QMessageBox::information(this, caption, text);
      break;
    case MessageKind::Completion:
      ShowInformation(caption, text);
      break;
    case MessageKind::Warning:
      ShowWarning(caption, text);
      break;
  }
}

void TForm1::suitempButton_Up_CheckClick() {
  // The label, the tray and the reminder click the button while the page stays live during a run's
  // transfers: a second run must not start inside the first.
  if (updating_) {
    return;
  }
  updating_ = true;
  Button_Up_Check->setEnabled(false);
  UpdateOutcome outcome = UpdateOutcome::Failed;
  qt::TransferBar progress(*ProgressBar_Updata);
  try {
    const UpdateSettings settings = ReadUpdateSettings(options_.programDir);
    UpdateHooks hooks;
    hooks.rowAdded = [this](const std::string& caption) { AddUpdateRow(QString::fromStdString(caption)); };
    hooks.message = [this](const UpdateMessage& message) { ShowUpdateMessage(message); };
    // The bar shows one file at a time; it fills when the whole run succeeded.
    hooks.transfer.begin = [&progress](std::int64_t total) { progress.Begin(total); };
    hooks.transfer.progress = [&progress](std::int64_t done) { progress.Advance(done); };
    hooks.wait = qt::RunNested;
    hooks.versionsChanged = [this] { ShowVersionLabels(); };
    outcome = CheckForUpdates(settings, updateSession_, hooks);
  } catch (const ConfigError& error) {
    // vendor.ini cannot serve an update (no server, or a publisher key that verifies nothing): no run
    // starts, and the user is told what to mend rather than to look at the firewall.
    ShowWarning(update_text::kSettingsCaption, QString::fromStdString(error.what()));
  }
  progress.Finish(outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::NothingNew ||
                  outcome == UpdateOutcome::InstallerStarted);
  Button_Up_Check->setEnabled(true);
  updating_ = false;
  if (outcome == UpdateOutcome::InstallerStarted) {
    EndProgram();  // the installer replaces the program: the console makes way
    return;
  }
  ShowVersionLabels();
}

}  // namespace pexa::console
