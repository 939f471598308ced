// The labels the state files fill, and the update reminder asked before a scan.

#include <QLabel>
#include <QMessageBox>

#include "common/short_date.h"
#include "console/engine/update_reminder.h"
#include "console/window/console_window.h"
#include "console/window/pages/scan_system.h"
#include "console/window/pages/settings.h"
#include "console/window/pages/update_manager.h"
#include "console/window/state_write.h"

namespace pexa::console {
namespace {

// Carries values from the state files to the pages and decides whether a scan gives way to an
// update. The label methods read the files at each call, so a write shows only once they run
// again, as LaunchScan does after recording a scan.
constexpr const char* kReminderCaption = "Definitions Update Reminder";
constexpr const char* kUpdateNowText = "Would you like Pexa VazaZaruzir update now?";
constexpr const char* kOverdueText = "You have not checked for definition updates in some days.";

QString Text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

// The qualifier picks the namespace's function; unqualified, the name would find this member,
// which takes one argument.
bool ConsoleWindow::WriteStateFile(const std::function<void()>& write) {
  return console::WriteStateFile(*this, write);
}

void ConsoleWindow::ShowVersionLabels() {
  scanPage_->ShowDatabase(Text(files_.ReadUpValue(up::kDatabaseVersion)),
                          Text(files_.ReadUpValue(up::kDatabaseDate)));
  updatePage_->ShowVersions(
      Text(files_.ReadUpValue(up::kDatabaseVersion)), Text(files_.ReadUpValue(up::kDatabaseDate)),
      Text(files_.ReadUpValue(up::kProductVersion)), Text(files_.ReadUpValue(up::kProductDate)));
}

void ConsoleWindow::ShowScanLabels() {
  scanPage_->ShowLastScan(Text(files_.ReadScanValue(scan::kDate)), Text(files_.ReadScanValue(scan::kMode)));
}

// True only when the user answers Yes; ScanFromPage then opens the update page and drops the scan.
// No question counts as false, and the scan goes on.
bool ConsoleWindow::UpdateReminder() {
  const ReminderQuestion question = UpdateReminderQuestion(
      settingsPage_->RemindsOfUpdates(), files_.ReadUpValue(up::kDatabaseDate),
      files_.ReadUpValue(up::kReminderDays), common::LocalTime(std::chrono::system_clock::now()));
  if (question == ReminderQuestion::None) {
    return false;
  }
  // Overdue puts its sentence on a line above the question; other cases ask the question alone.
  const QString text = question == ReminderQuestion::Overdue ? QString(kOverdueText) + '\n' + kUpdateNowText
                                                             : QString(kUpdateNowText);
  // Escape counts as No here, so dismissing the box lets the scan start.
  return QMessageBox::information(this, kReminderCaption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace pexa::console
