// The "Settings" page and the labels the state files fill; the update reminder asked before a scan.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/short_date.h"
#include "console/engine/autostart.h"
#include "console/engine/update_reminder.h"
#include "console/window/console_window.h"

namespace pexa::console {
namespace {

constexpr const char* kConsoleProgram = "PexaVazaZaruzir";
constexpr const char* kReminderCaption = "Definitions Update Reminder";
constexpr const char* kUpdateNowText = "Would you like Pexa VazaZaruzir update now?";
constexpr const char* kOverdueText = "You have not checked for definition updates in some days.";

QString Text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

bool TForm1::WriteStateFile(const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return false;
  }
}

void TForm1::ShowVersionLabels() {
  Label_data->setText(Text(files_.ReadUpValue(up::kDatabaseVersion)));
  Label_data_time->setText(Text(files_.ReadUpValue(up::kDatabaseDate)));
  Label_data_1->setText(Text(files_.ReadUpValue(up::kDatabaseVersion)));
  Label_data_time_1->setText(Text(files_.ReadUpValue(up::kDatabaseDate)));
  Label_soft->setText(Text(files_.ReadUpValue(up::kProductVersion)));
  Label_soft_time->setText(Text(files_.ReadUpValue(up::kProductDate)));
}

void TForm1::ShowScanLabels() {
  Label_Scan_date->setText(Text(files_.ReadScanValue(scan::kDate)));
  Label_Scan_mode->setText(Text(files_.ReadScanValue(scan::kMode)));
}

void TForm1::LoadSettings() {
  CheckBoxValue1->setChecked(files_.ReadSetting(setting::kRootkits));
  CheckBoxValue2->setChecked(files_.ReadSetting(setting::kSpywareHeuristics));
  CheckBoxValue3->setChecked(files_.ReadSetting(setting::kSkipLargeFiles));
  CheckBoxValue4->setChecked(files_.ReadSetting(setting::kExecutablesOnly));
  CheckBoxValue7->setChecked(files_.ReadSetting(setting::kStartWithSession));
  CheckBoxValue8->setChecked(files_.ReadSetting(setting::kUpdateBeforeScan));
  CheckBoxValue9->setChecked(files_.ReadSetting(setting::kUpdateReminder));
  ComboBox1->setCurrentIndex(ReminderDaysIndex(files_.ReadUpValue(up::kReminderDays)));
}

void TForm1::suiButton1Click() {
  const bool written = WriteStateFile([this] {
    files_.WriteSetting(setting::kRootkits, CheckBoxValue1->isChecked());
    files_.WriteSetting(setting::kSpywareHeuristics, CheckBoxValue2->isChecked());
    files_.WriteSetting(setting::kStartWithSession, CheckBoxValue7->isChecked());
    files_.WriteSetting(setting::kUpdateBeforeScan, CheckBoxValue8->isChecked());
    files_.WriteSetting(setting::kUpdateReminder, CheckBoxValue9->isChecked());
    files_.WriteSetting(setting::kSkipLargeFiles, CheckBoxValue3->isChecked());
    files_.WriteSetting(setting::kExecutablesOnly, CheckBoxValue4->isChecked());
    files_.WriteUpValue(up::kReminderDays, ComboBox1->currentText().toStdString());
  });
  if (written) {
    SetAutoStart(CheckBoxValue7->isChecked());
  }
}

void TForm1::suiButton2Click() {
  for (QCheckBox* box : {CheckBoxValue1, CheckBoxValue2, CheckBoxValue7, CheckBoxValue8, CheckBoxValue9}) {
    box->setChecked(true);
  }
}

void TForm1::SetAutoStart(bool on) {
  if (!on) {
    DisableAutostart();
    return;
  }
  try {
    EnableAutostart(options_.installationDir / kConsoleProgram);
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString("The autostart entry \"%1\" could not be written.\n%2")
                            .arg(kAutostartName, QString::fromStdString(error.what())));
  }
}

bool TForm1::UpdateReminder() {
  const ReminderQuestion question = UpdateReminderQuestion(
      CheckBoxValue9->isChecked(), files_.ReadUpValue(up::kDatabaseDate),
      files_.ReadUpValue(up::kReminderDays), LocalTime(std::chrono::system_clock::now()));
  if (question == ReminderQuestion::None) {
    return false;
  }
  const QString text = question == ReminderQuestion::Overdue ? QString(kOverdueText) + '\n' + kUpdateNowText
                                                             : QString(kUpdateNowText);
  return QMessageBox::information(this, kReminderCaption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace pexa::console
