// The scan launcher: the three picture buttons of "Scan System" and the tray's three scans write the
// scan's targets, start PexaScanner with the mode's argument and record the request.

#include <QFile>

#include "common/file_error.h"
#include "common/path_tokens.h"
#include "common/qt/error_box.h"
#include "common/qt/folder_picker.h"
#include "common/qt/start_program.h"
#include "common/target_lists.h"
#include "console/window/console_window.h"
#include "console/window/pages/update_manager.h"
#include "platform/shell_folders.h"

namespace pexa::console {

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
  if (mode == common::ScanMode::Custom) {
    // The picker's "Scan Now" writes the lists and starts the scanner; a close without it starts none,
    // and the request is recorded either way.
    picker_->exec();
    if (ended_) {
      return;
    }
  } else {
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
    StartScanner(mode);
  }
  if (WriteStateFile([this, mode] { files_.RecordScan(CaptionOf(mode)); })) {
    ShowScanLabels();
  }
}

void ConsoleWindow::StartScanner(common::ScanMode mode) {
  // No shell: the argument list goes to the program as it is. Nobody waits for the scanner.
  const QString program =
      QFile::decodeName(QByteArray::fromStdString((options_.programDir / kScannerProgram).native()));
  qt::StartProgram(program, {QString::fromLatin1(ArgumentOf(mode).data(), ArgumentOf(mode).size())});
}

}  // namespace pexa::console
