/*
 * Shows the stored options as check boxes plus one interval box, and writes them back on request.
 * LoadSettings copies from the StateFiles object to the widgets, OnSaveClicked copies the widgets
 * back, and between the two the widgets alone hold the user's edits. The constructor does not load
 * anything, so LoadSettings has to be called before the page shows stored values. Saving also
 * brings the session's autostart entry in line with its box.
 */
#include "console/window/pages/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/qt/placed_widgets.h"
#include "console/engine/autostart.h"
#include "console/engine/state_files.h"
#include "console/window/program_name.h"
#include "console/window/state_write.h"

namespace pexa::console {
namespace {

using qt::Make;

}  // namespace

SettingsPage::SettingsPage(StateFiles& files, std::filesystem::path installationDir, QWidget* parent)
    : QWidget(parent), files_(files), installationDir_(std::move(installationDir)) {
  setObjectName("TabSheet6");
  auto* scanning = Make<QGroupBox>(this, "GroupBox_scanning", {8, 1, 436, 200}, "File Scanning");
  const auto box = [](QGroupBox* group, const char* name, int y, const char* caption) {
    return Make<QCheckBox>(group, name, {16, y, 404, 20}, caption);
  };
  rootkits_ = box(scanning, "CheckBoxValue1", 26, "Rootkits");
  spywareHeuristics_ = box(scanning, "CheckBoxValue2", 50, "Spyware Heuristics");
  skipLargeFiles_ = box(scanning, "CheckBoxValue3", 74, "Skip files larger then 10 MB (Recommended)");
  executablesOnly_ = box(scanning, "CheckBoxValue4", 98, "Executabel files only (Recommended)");
  fileScanner_ = box(scanning, "CheckBoxValue5", 122, "File Scanner");
  knownFilesScanner_ = box(scanning, "CheckBoxValue6", 146, "Known Files Scanner");
  heuristicsScanner_ = box(scanning, "CheckBox1", 170, "Heuristics Scanner");
  // These three show scanners the user cannot switch off: checked, greyed out, and neither loaded
  // nor saved by this page.
  for (QCheckBox* always : {fileScanner_, knownFilesScanner_, heuristicsScanner_}) {
    always->setChecked(true);
    always->setEnabled(false);
  }
  auto* other = Make<QGroupBox>(this, "GroupBox_other", {8, 208, 436, 110}, "Other");
  startWithSession_ = box(other, "CheckBoxValue7", 26, "Start Pexa Anti-Spyware when Windows starts");
  updateBeforeScan_ = box(other, "CheckBoxValue8", 50, "Check for Updates before scanning ");
  updateReminder_ = box(other, "CheckBoxValue9", 74, "Notify me if I have not checked for updates in");
  // Narrows the box from the 404 given by the helper to 300, so it ends at 16 + 300 = 316, just
  // before the interval box at 318. At full width it would reach 420 and lie over the interval box
  // and the "days" label.
  updateReminder_->setGeometry(qt::Scaled(QRect(16, 74, 300, 20)));
  reminderDays_ = Make<QComboBox>(other, "ComboBox1", {318, 72, 56, 24});
  reminderDays_->setEditable(false);
  // Nine entries, where the index is the number of days minus 2: seven days stands at index 5.
  // ReminderDaysIndex has to agree with this range and order.
  for (int days = 2; days <= 10; ++days) {
    reminderDays_->addItem(QString::number(days));
  }
  Make<QLabel>(other, "Label_days", {380, 74, 40, 20}, "days");
  saveButton_ = Make<QPushButton>(this, "suiButton1", {236, 332, 98, 30}, "Save");
  resetButton_ = Make<QPushButton>(this, "suiButton2", {342, 332, 98, 30}, "Reset");

  connect(saveButton_, &QPushButton::clicked, this, &SettingsPage::OnSaveClicked);
  connect(resetButton_, &QPushButton::clicked, this, &SettingsPage::OnResetClicked);
}

// Overwrites whatever is on screen, so edits that were not saved are lost. The three fixed scanner
// boxes are left out.
void SettingsPage::LoadSettings() {
  rootkits_->setChecked(files_.ReadSetting(setting::kRootkits));
  spywareHeuristics_->setChecked(files_.ReadSetting(setting::kSpywareHeuristics));
  skipLargeFiles_->setChecked(files_.ReadSetting(setting::kSkipLargeFiles));
  executablesOnly_->setChecked(files_.ReadSetting(setting::kExecutablesOnly));
  startWithSession_->setChecked(files_.ReadSetting(setting::kStartWithSession));
  updateBeforeScan_->setChecked(files_.ReadSetting(setting::kUpdateBeforeScan));
  updateReminder_->setChecked(files_.ReadSetting(setting::kUpdateReminder));
  // The stored value is a number of days, not a list position, and has to be converted to an index
  // first.
  reminderDays_->setCurrentIndex(ReminderDaysIndex(files_.ReadUpValue(up::kReminderDays)));
}

bool SettingsPage::RemindsOfUpdates() const {
  return updateReminder_->isChecked();
}

// All values are written inside one WriteStateFile call, which reports through its result whether
// the writing succeeded. A setting added to the page needs a line here and one in LoadSettings.
void SettingsPage::OnSaveClicked() {
  const bool written = WriteStateFile(*this, [this] {
    files_.WriteSetting(setting::kRootkits, rootkits_->isChecked());
    files_.WriteSetting(setting::kSpywareHeuristics, spywareHeuristics_->isChecked());
    files_.WriteSetting(setting::kStartWithSession, startWithSession_->isChecked());
    files_.WriteSetting(setting::kUpdateBeforeScan, updateBeforeScan_->isChecked());
    files_.WriteSetting(setting::kUpdateReminder, updateReminder_->isChecked());
    files_.WriteSetting(setting::kSkipLargeFiles, skipLargeFiles_->isChecked());
    files_.WriteSetting(setting::kExecutablesOnly, executablesOnly_->isChecked());
    // Stores the text shown, such as "7", rather than the index 5, so the file's value does not
    // depend on where the list starts.
    files_.WriteUpValue(up::kReminderDays, reminderDays_->currentText().toStdString());
  });
  // The autostart entry follows the saved setting: after a failed write it stays as it was, and so
  // still matches the file.
  if (written) {
    SetAutoStart(startWithSession_->isChecked());
  }
}

// Changes the screen only; the files and the autostart entry keep their state until Save is
// clicked.
void SettingsPage::OnResetClicked() {
  for (QCheckBox* box :
       {rootkits_, spywareHeuristics_, startWithSession_, updateBeforeScan_, updateReminder_}) {
    box->setChecked(true);
  }
}

// Turning the entry on needs the path of the program to start; turning it off needs none and
// returns before the path is built.
void SettingsPage::SetAutoStart(bool on) {
  if (!on) {
    DisableAutostart();
    return;
  }
  try {
    EnableAutostart(installationDir_ / kProgramName);
  } catch (const common::FileOpenError& error) {
    // By now the setting itself is already saved, so the message names the entry as the part that
    // failed. Only a FileOpenError is handled here; other exceptions pass on to the caller.
    qt::ShowError(window(), QString("The autostart entry \"%1\" could not be written.\n%2")
                                .arg(kAutostartName, QString::fromStdString(error.what())));
  }
}

}  // namespace pexa::console
