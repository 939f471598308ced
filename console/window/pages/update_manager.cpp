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
  databaseVersion_ = CaptionAndValue(group, "Label_data", "Database Version:", 16, 14);
  databaseDate_ = CaptionAndValue(group, "Label_data_time", "Last Update:", 16, 36);
  productVersion_ = CaptionAndValue(group, "Label_soft", "Product Version:", 16, 62);
  productDate_ = CaptionAndValue(group, "Label_soft_time", "Last Update:", 16, 84);
  detailsLink_ =
      Make<QLabel>(group, "suiURLLabel2", {16, 112, 400, 20}, "Click here to see the datails of the update");
  qt::MakeLink(*detailsLink_, *this);
  updateRows_ = MakeReportView(group, "ListView_Up", {16, 140, 404, 170}, {{"Item", 250}, {"Status", 100}});
  progressBar_ = Make<QProgressBar>(group, "ProgressBar_Updata", {16, 320, 401, 22});
  progressBar_->setTextVisible(true);
  // No caption stands by them on the page: what they show is their name.
  updateRows_->setAccessibleName("Updates");
  progressBar_->setAccessibleName("Download progress");
  checkButton_ = Make<QPushButton>(group, "Button_Up_Check", {268, 356, 150, 30}, "Check for Updates");

  connect(checkButton_, &QPushButton::clicked, this, &UpdateManagerPage::OnCheckClicked);
}

void UpdateManagerPage::ShowVersions(const QString& database, const QString& databaseDate,
                                     const QString& product, const QString& productDate) {
  databaseVersion_->setText(database);
  databaseDate_->setText(databaseDate);
  productVersion_->setText(product);
  productDate_->setText(productDate);
}

void UpdateManagerPage::CheckForUpdates() {
  checkButton_->click();
}

bool UpdateManagerPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == detailsLink_ && qt::LinkFollowed(*event)) {
    emit DetailsRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void UpdateManagerPage::AddUpdateRow(const QString& caption) {
  const int row = updateRows_->rowCount();
  updateRows_->insertRow(row);
  updateRows_->setItem(row, 0, new QTableWidgetItem(caption));
  updateRows_->setItem(row, 1, new QTableWidgetItem(update_text::kNewStatus));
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

void UpdateManagerPage::OnCheckClicked() {
  // The label, the tray and the reminder click the button while the page stays live during a run's
  // transfers: a second run must not start inside the first.
  if (updating_) {
    return;
  }
  updating_ = true;
  checkButton_->setEnabled(false);
  // The list and the bar tell this run alone: an earlier run's rows or its full bar beside this run's
  // failure would tell the user otherwise.
  updateRows_->setRowCount(0);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  common::Result<UpdateOutcome> outcome = common::Error{};
  std::vector<UpdateMessage> messages;
  std::string reason;
  qt::TransferBar progress(*progressBar_);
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
  checkButton_->setEnabled(true);
  updating_ = false;
  if (outcome && *outcome == UpdateOutcome::InstallerStarted) {
    emit InstallerStarted();  // the installer replaces the program: the console makes way
    return;
  }
  emit VersionsChanged();
}

}  // namespace pexa::console
