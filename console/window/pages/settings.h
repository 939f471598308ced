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
  void suiButton1Click();
  void suiButton2Click();
  void SetAutoStart(bool on);

  StateFiles& files_;
  std::filesystem::path installationDir_;
  QCheckBox* CheckBoxValue1 = nullptr;
  QCheckBox* CheckBoxValue2 = nullptr;
  QCheckBox* CheckBoxValue3 = nullptr;
  QCheckBox* CheckBoxValue4 = nullptr;
  QCheckBox* CheckBoxValue5 = nullptr;
  QCheckBox* CheckBoxValue6 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBoxValue7 = nullptr;
  QCheckBox* CheckBoxValue8 = nullptr;
  QCheckBox* CheckBoxValue9 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* suiButton1 = nullptr;  // "Save"
  QPushButton* suiButton2 = nullptr;  // "Reset"
};

}  // namespace pexa::console
