#include "console/window/pages/update_manager.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <stop_token>

#include "common/background_work.h"
#include "common/qt/link_label.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/transfer_bar.h"
#include "common/vendor_config.h"
#include "console/window/caption_value.h"
#include "console/window/report_view.h"

namespace pexa::console {

using qt::Make;

UpdateManagerPage::UpdateManagerPage(std::filesystem::path programDir, QWidget* parent)
    : QWidget(parent), programDir_(std::move(programDir)) {
  setObjectName("TabSheet2");
  auto* group = Make<QGroupBox>(this, "GroupBox_update", {8, 1, 436, 401});
  Label_data = CaptionAndValue(group, "Label_data", "Database Version:", 16, 14);
  Label_data_time = CaptionAndValue(group, "Label_data_time", "Last Update:", 16, 36);
  Label_soft = CaptionAndValue(group, "Label_soft", "Product Version:", 16, 62);
  Label_soft_time = CaptionAndValue(group, "Label_soft_time", "Last Update:", 16, 84);
  suiURLLabel2 =
      Make<QLabel>(group, "suiURLLabel2", {16, 112, 400, 20}, "Click here to see the datails of the update");
  qt::MakeLink(*suiURLLabel2, *this);
  ListView_Up = MakeReportView(group, "ListView_Up", {16, 140, 404, 170}, {{"Item", 250}, {"Status", 100}});
  ProgressBar_Updata = Make<QProgressBar>(group, "ProgressBar_Updata", {16, 320, 401, 22});
  ProgressBar_Updata->setTextVisible(true);
  Button_Up_Check = Make<QPushButton>(group, "Button_Up_Check", {268, 356, 150, 30}, "Check for Updates");

  connect(Button_Up_Check, &QPushButton::clicked, this, &UpdateManagerPage::suitempButton_Up_CheckClick);
}

void UpdateManagerPage::ShowVersions(const QString& database, const QString& databaseDate,
                                     const QString& product, const QString& productDate) {
  Label_data->setText(database);
  Label_data_time->setText(databaseDate);
  Label_soft->setText(product);
  Label_soft_time->setText(productDate);
}

void UpdateManagerPage::CheckForUpdates() {
  Button_Up_Check->click();
}

bool UpdateManagerPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == suiURLLabel2 && qt::LinkFollowed(*event)) {
    emit DetailsRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void UpdateManagerPage::AddUpdateRow(const QString& caption) {
  const int row = ListView_Up->rowCount();
  ListView_Up->insertRow(row);
  ListView_Up->setItem(row, 0, new QTableWidgetItem(caption));
  ListView_Up->setItem(row, 1, new QTableWidgetItem(update_text::kNewStatus));
}

void UpdateManagerPage::ShowUpdateMessage(const UpdateMessage& message, const std::string& reason) {
  const QString caption = QString::fromStdString(message.caption);
  const QString text = QString::fromStdString(message.text);
  switch (message.kind) {
    case MessageKind::Notice:
      QMessageBox::information(window(), caption, text);
      break;
    case MessageKind::Completion:
      emit Completed(caption, text);
      break;
    case MessageKind::Warning:
      emit Failed(caption, text, QString::fromStdString(reason));
      break;
  }
}

common::Result<UpdateOutcome> UpdateManagerPage::RunOffThisThread(const UpdateSettings& settings,
                                                                  qt::TransferBar& progress,
                                                                  std::vector<UpdateMessage>& messages,
                                                                  std::string& reason) {
  // Fetching, hashing, unpacking and test-loading the lists all take their time: the whole run works
  // on a worker, and what it shows reaches the page through the task's queue.
  common::Result<UpdateOutcome> outcome = common::Error{};
  std::unique_ptr<common::BackgroundTask> task;
  task = std::make_unique<common::BackgroundTask>([&](const std::stop_token& stop) {
    UpdateHooks hooks;
    hooks.itemStarted = [&task, this](std::size_t item) {
      task->Post([this, item] { AddUpdateRow(ItemCaption(item)); });
    };
    // Kept until the run is back (and read only then): a box never opens in the middle of it.
    hooks.notice = [&messages](UpdateNotice notice) { messages.push_back(MessageFor(notice)); };
    // The bar shows one file at a time; it fills when the whole run succeeded.
    hooks.transfer.begin = [&task, &progress](std::int64_t total) {
      task->Post([&progress, total] { progress.Begin(total); });
    };
    hooks.transfer.progress = [&task, &progress](std::int64_t done) {
      task->Post([&progress, done] { progress.Advance(done); });
    };
    // The program's end aborts the task; the run then stops at its next step, a download at once.
    hooks.wait = [stop](common::BackgroundWork& download) { common::WaitHereUnless(download, stop); };
    hooks.versionsChanged = [&task, this] { task->Post([this] { emit VersionsChanged(); }); };
    hooks.stop = stop;
    outcome = pexa::console::CheckForUpdates(settings, updateSession_, hooks);
  });
  qt::RunNested(*task);
  task->RethrowFailure();
  if (const std::optional<UpdateMessage> end = EndMessage(outcome)) {
    messages.push_back(*end);
  }
  if (!outcome && !outcome.Stopped()) {
    reason = outcome.Failure().text;
  }
  return outcome;
}

void UpdateManagerPage::suitempButton_Up_CheckClick() {
  // The label, the tray and the reminder click the button while the page stays live during a run's
  // transfers: a second run must not start inside the first.
  if (updating_) {
    return;
  }
  updating_ = true;
  Button_Up_Check->setEnabled(false);
  common::Result<UpdateOutcome> outcome = common::Error{};
  std::vector<UpdateMessage> messages;
  std::string reason;
  qt::TransferBar progress(*ProgressBar_Updata);
  try {
    const UpdateSettings settings = ReadUpdateSettings(programDir_);
    outcome = RunOffThisThread(settings, progress, messages, reason);
    for (const UpdateMessage& message : messages) {
      ShowUpdateMessage(message, reason);
    }
  } catch (const common::ConfigError& error) {
    // vendor.ini cannot serve an update (no server, or a publisher key that verifies nothing): no run
    // starts, and the user is told what to mend rather than to look at the firewall.
    emit Failed(update_text::kSettingsCaption, QString::fromStdString(error.what()), QString());
  }
  progress.Finish(outcome.Ok());
  Button_Up_Check->setEnabled(true);
  updating_ = false;
  if (outcome && *outcome == UpdateOutcome::InstallerStarted) {
    emit InstallerStarted();  // the installer replaces the program: the console makes way
    return;
  }
  emit VersionsChanged();
}

}  // namespace pexa::console
