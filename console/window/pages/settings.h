#pragma once
// The "Settings" page: the scan options of Setting.ini, the start with the session, the update check
// before a scan and the update reminder with its interval, saved or reset.

#include <QWidget>
#include <filesystem>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace pexa::console {

class StateFiles;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  // `files` outlives the page; the autostart entry starts the console in `installationDir`.
  SettingsPage(StateFiles& files, std::filesystem::path installationDir, QWidget* parent = nullptr);

  // Shows the stored settings: a box without a stored value is checked, a missing or unusable interval
  // shows seven days.
  void LoadSettings();
  // Whether the reminder's box is checked on screen (saved or not): the scan launcher asks it.
  [[nodiscard]] bool RemindsOfUpdates() const;

 private:
  void OnSaveClicked();
  void OnResetClicked();
  void SetAutoStart(bool on);

  StateFiles& files_;
  std::filesystem::path installationDir_;
  QCheckBox* rootkits_ = nullptr;
  QCheckBox* spywareHeuristics_ = nullptr;
  QCheckBox* skipLargeFiles_ = nullptr;
  QCheckBox* executablesOnly_ = nullptr;
  QCheckBox* fileScanner_ = nullptr;
  QCheckBox* knownFilesScanner_ = nullptr;
  QCheckBox* heuristicsScanner_ = nullptr;
  QCheckBox* startWithSession_ = nullptr;
  QCheckBox* updateBeforeScan_ = nullptr;
  QCheckBox* updateReminder_ = nullptr;
  QComboBox* reminderDays_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* resetButton_ = nullptr;
};

}  // namespace pexa::console
