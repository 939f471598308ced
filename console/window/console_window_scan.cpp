// The scan launcher: the three picture buttons of "Scan System" and the tray's three scans write the
// scan's targets, start PexaScanner with the mode's argument and record the scan it started.

#include <QFile>
#include <QMessageBox>
#include <algorithm>

#include "common/file_error.h"
#include "common/path_tokens.h"
#include "common/qt/error_box.h"
#include "common/qt/folder_picker.h"
#include "common/qt/single_instance.h"
#include "common/target_lists.h"
#include "console/window/console_window.h"
#include "console/window/pages/update_manager.h"
#include "platform/child_process.h"
#include "platform/shell_folders.h"

namespace pexa::console {
namespace {

constexpr const char* kNoFolderText =
    "No folder is checked, so no scan was started. Check the folders to scan, or add one with \"Add\".";

}  // namespace

void ConsoleWindow::ScanFromPage(common::ScanMode mode) {
  if (UpdateReminder()) {
    // The user updates first and starts the scan again afterwards.
    ShowPage(kUpdateManagerPage);
    updatePage_->CheckForUpdates();
    return;
  }
  LaunchScan(mode);
}

void ConsoleWindow::LaunchScan(common::ScanMode mode) {
  // A scanner that is open already takes no other scan: it comes to the front as it is, and neither
  // its targets nor the record of the last scan change, for nothing was started.
  if (qt::AskRunningCopyToShow(qt::kScannerSection)) {
    return;
  }
  if (mode == common::ScanMode::Custom) {
    // The picker's "Scan Now" writes the lists and starts the scanner (StartCustomScan); a close without
    // it starts nothing.
    picker_->exec();
    return;
  }
  try {
    if (mode == common::ScanMode::Quick) {
      const std::vector<common::LeftOutEntry> leftOut = common::WriteQuickTargets(
          options_.programDir, common::BuildFolderTable(platform::SpecialFolders::ForCurrentUser(drives_)));
      if (!leftOut.empty()) {
        // The scanner would walk no Windows folder.
        qt::ShowError(this, QString::fromStdString(common::LeftOutText(leftOut)));
        return;
      }
    } else {
      common::WriteFullTargets(options_.programDir, drives_);
    }
  } catch (const common::FileOpenError& error) {
    // The scanner would walk the targets of an earlier request.
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  if (StartScanner(mode)) {
    RecordScan(mode);
  }
}

void ConsoleWindow::StartCustomScan() {
  std::vector<std::string> folders;
  try {
    folders = common::ReadCustomFolders(options_.programDir);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(picker_, QString::fromStdString(error.what()));
    return;
  }
  if (std::ranges::all_of(folders, [](const std::string& folder) { return folder.empty(); })) {
    // A scan of no folder would end at once and tell the user nothing of why.
    QMessageBox::information(picker_, kApplicationTitle, kNoFolderText);
    return;
  }
  if (StartScanner(common::ScanMode::Custom)) {
    RecordScan(common::ScanMode::Custom);
  }
}

bool ConsoleWindow::StartScanner(common::ScanMode mode) {
  // No shell: the argument list goes to the program as it is. Nobody waits for the scanner.
  std::string failure;
  if (!platform::StartDetached(options_.programDir / kScannerProgram, {std::string(ArgumentOf(mode))},
                               &failure)) {
    qt::ShowError(this, QString::fromStdString(failure));
    return false;
  }
  return true;
}

void ConsoleWindow::RecordScan(common::ScanMode mode) {
  if (WriteStateFile([this, mode] { files_.RecordScan(CaptionOf(mode)); })) {
    ShowScanLabels();
  }
}

}  // namespace pexa::console
