#pragma once
// The "Update Manager" page: the versions and dates of up.ini and one update run per click of "Check
// for Updates" (the frame's other starts click it too), with its rows and its progress bar. The frame
// shows the run's messages, refreshes every label of the versions and makes way for a started
// installer; the page asks it for them.

#include <QWidget>
#include <filesystem>

#include "console/engine/update_run.h"
#include "console/messages/update_messages.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace pexa::qt {
class TransferBar;
}

namespace pexa::console {

class UpdateManagerPage : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateManagerPage(std::filesystem::path programDir, QWidget* parent = nullptr);

  void ShowVersions(const QString& database, const QString& databaseDate, const QString& product,
                    const QString& productDate);
  // Starts a run as a click of "Check for Updates" does (none while one runs).
  void CheckForUpdates();
  // An update run waits on the network; a second one is refused.
  [[nodiscard]] bool Updating() const { return updating_; }

 signals:
  // A message of the run that ends it well ("Update Successful!"): the frame shows it, then the first
  // page.
  void Completed(const QString& caption, const QString& text);
  // A failure of the run; the page stays. `reason` says what went wrong in words for the user (empty
  // when the run did not say), to show under the fixed message.
  void Failed(const QString& caption, const QString& text, const QString& reason);
  // up.ini's versions changed: every label that shows them is to be read again.
  void VersionsChanged();
  // The product's installer started: the program is to end.
  void InstallerStarted();
  // The link to the update's details was clicked.
  void DetailsRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnCheckClicked();
  // One run on a worker thread while this thread's windows go on answering; the run's messages are
  // handed back in `messages`, its progress shown on `progress`.
  common::Result<UpdateOutcome> RunOffThisThread(const UpdateSettings& settings, qt::TransferBar& progress,
                                                 std::vector<UpdateMessage>& messages, std::string& reason);
  void AddUpdateRow(const QString& caption);
  void ShowUpdateMessage(const UpdateMessage& message, const std::string& reason);

  std::filesystem::path programDir_;
  bool updating_ = false;
  UpdateSession updateSession_;
  QLabel* databaseVersion_ = nullptr;
  QLabel* databaseDate_ = nullptr;
  QLabel* productVersion_ = nullptr;
  QLabel* productDate_ = nullptr;
  QLabel* detailsLink_ = nullptr;
  QTableWidget* updateRows_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* checkButton_ = nullptr;
};

}  // namespace pexa::console
