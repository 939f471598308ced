/*
 * Maps the page's controls to the stored settings in both directions: LoadSettings fills them and
 * Save writes them back, then brings the autostart entry into line. The constructor only builds
 * the controls and leaves the editable boxes unticked, so LoadSettings has to run before the user
 * can save, or those blanks would be stored. Reset changes the screen alone and needs a Save to
 * take effect.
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
#include "console/window/state_write.h"

namespace pexa::console {
namespace {

// File name of the program that the autostart entry launches, joined to installationDir_ in
// SetAutoStart.
constexpr const char* kConsoleProgram = "PexaVazaZaruzir";

using qt::Make;

}  // namespace

SettingsPage::SettingsPage(StateFiles& files, std::filesystem::path installationDir, QWidget* parent)
    : QWidget(parent), files_(files), installationDir_(std::move(installationDir)) {
  setObjectName("TabSheet6");
  auto* scanning = Make<QGroupBox>(this, "GroupBox_scanning", {8, 1, 436, 200}, "File Scanning");
  const auto box = [](QGroupBox* group, const char* name, int y, const char* caption) {
    return Make<QCheckBox>(group, name, {16, y, 404, 20}, caption);
  };
  CheckBoxValue1 = box(scanning, "CheckBoxValue1", 26, "Rootkits");
  CheckBoxValue2 = box(scanning, "CheckBoxValue2", 50, "Spyware Heuristics");
  CheckBoxValue3 = box(scanning, "CheckBoxValue3", 74, "Skip files larger then 10 MB (Recommended)");
  CheckBoxValue4 = box(scanning, "CheckBoxValue4", 98, "Executabel files only (Recommended)");
  CheckBoxValue5 = box(scanning, "CheckBoxValue5", 122, "File Scanner");
  CheckBoxValue6 = box(scanning, "CheckBoxValue6", 146, "Known Files Scanner");
  CheckBox1 = box(scanning, "CheckBox1", 170, "Heuristics Scanner");
  // These three scanners are shown as permanently on: ticked, greyed out, and neither loaded nor
  // saved by this page.
  for (QCheckBox* always : {CheckBoxValue5, CheckBoxValue6, CheckBox1}) {
    always->setChecked(true);
    always->setEnabled(false);
  }
  auto* other = Make<QGroupBox>(this, "GroupBox_other", {8, 208, 436, 110}, "Other");
  CheckBoxValue7 = box(other, "CheckBoxValue7", 26, "Start Pexa Anti-Spyware when Windows starts");
  CheckBoxValue8 = box(other, "CheckBoxValue8", 50, "Check for Updates before scanning ");
  CheckBoxValue9 = box(other, "CheckBoxValue9", 74, "Notify me if I have not checked for updates in");
  // The shared width of 404 would run beneath the interval list. At 300 the box ends at 316, just
  // before the list at 318, so the row reads as one sentence ending in "days".
  CheckBoxValue9->setGeometry(qt::Scaled(QRect(16, 74, 300, 20)));
  ComboBox1 = Make<QComboBox>(other, "ComboBox1", {318, 72, 56, 24});
  ComboBox1->setEditable(false);
  // Index and day count differ by two: index 0 is 2 days, index 5 is 7 days and index 8 is 10
  // days. ReminderDaysIndex must answer in the same order, so a change to this range has to be
  // matched there.
  for (int days = 2; days <= 10; ++days) {
    ComboBox1->addItem(QString::number(days));
  }
  Make<QLabel>(other, "Label_days", {380, 74, 40, 20}, "days");
  suiButton1 = Make<QPushButton>(this, "suiButton1", {236, 332, 98, 30}, "Save");
  suiButton2 = Make<QPushButton>(this, "suiButton2", {342, 332, 98, 30}, "Reset");

  connect(suiButton1, &QPushButton::clicked, this, &SettingsPage::suiButton1Click);
  connect(suiButton2, &QPushButton::clicked, this, &SettingsPage::suiButton2Click);
}

// Overwrites unsaved edits on screen with the stored values.
void SettingsPage::LoadSettings() {
  CheckBoxValue1->setChecked(files_.ReadSetting(setting::kRootkits));
  CheckBoxValue2->setChecked(files_.ReadSetting(setting::kSpywareHeuristics));
  CheckBoxValue3->setChecked(files_.ReadSetting(setting::kSkipLargeFiles));
  CheckBoxValue4->setChecked(files_.ReadSetting(setting::kExecutablesOnly));
  CheckBoxValue7->setChecked(files_.ReadSetting(setting::kStartWithSession));
  CheckBoxValue8->setChecked(files_.ReadSetting(setting::kUpdateBeforeScan));
  CheckBoxValue9->setChecked(files_.ReadSetting(setting::kUpdateReminder));
  ComboBox1->setCurrentIndex(ReminderDaysIndex(files_.ReadUpValue(up::kReminderDays)));
}

bool SettingsPage::RemindsOfUpdates() const {
  return CheckBoxValue9->isChecked();
}

void SettingsPage::suiButton1Click() {
  // All the writes run inside one WriteStateFile call, whose result decides whether the autostart
  // entry is touched.
  const bool written = WriteStateFile(*this, [this] {
    files_.WriteSetting(setting::kRootkits, CheckBoxValue1->isChecked());
    files_.WriteSetting(setting::kSpywareHeuristics, CheckBoxValue2->isChecked());
    files_.WriteSetting(setting::kStartWithSession, CheckBoxValue7->isChecked());
    files_.WriteSetting(setting::kUpdateBeforeScan, CheckBoxValue8->isChecked());
    files_.WriteSetting(setting::kUpdateReminder, CheckBoxValue9->isChecked());
    files_.WriteSetting(setting::kSkipLargeFiles, CheckBoxValue3->isChecked());
    files_.WriteSetting(setting::kExecutablesOnly, CheckBoxValue4->isChecked());
    // Stores the day count shown, such as "7", not its index in the list, so the stored value
    // keeps its meaning if the range changes.
    files_.WriteUpValue(up::kReminderDays, ComboBox1->currentText().toStdString());
  });
  // When the settings could not be written, the autostart entry stays as it was rather than
  // following a choice that was not stored.
  if (written) {
    SetAutoStart(CheckBoxValue7->isChecked());
  }
}

void SettingsPage::suiButton2Click() {
  // Only these five boxes are ticked. The two file filters, "Skip files larger" and "files only",
  // and the reminder interval keep what the user has set.
  for (QCheckBox* box : {CheckBoxValue1, CheckBoxValue2, CheckBoxValue7, CheckBoxValue8, CheckBoxValue9}) {
    box->setChecked(true);
  }
}

void SettingsPage::SetAutoStart(bool on) {
  if (!on) {
    DisableAutostart();
    return;
  }
  // The settings are already stored by now, so a failure here is reported without undoing them,
  // and the box stays ticked.
  try {
    EnableAutostart(installationDir_ / kConsoleProgram);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString("The autostart entry \"%1\" could not be written.\n%2")
                                .arg(kAutostartName, QString::fromStdString(error.what())));
  }
}

}  // namespace pexa::console
