// "Remove" and "Force Remove" on the scan results page: the checked rows' files go through the
// force-delete driver, the user is told how many went and why any did not, the removed rows leave the
// list and the history log gets one record per removed file. A row whose file is still there stays,
// checked, marked "Not Removed".

#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "common/short_date.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {
namespace {

// A row's status once its file went through the driver.
constexpr const char* kRemovedStatus = "Successfully Removed";
constexpr const char* kNotRemovedStatus = "Not Removed";
constexpr const char* kRemovalBoxTitle = "Information";
// The box that says which threats stayed: a warning, titled as one.
constexpr const char* kRemovalFailureBoxTitle = "Warning";

// "Total Threat Removed : N Items" when more than one file was removed; nothing otherwise.
std::optional<QString> RemovedCountText(std::size_t removedCount) {
  if (removedCount <= 1) {
    return std::nullopt;
  }
  return QString("Total Threat Removed : %1 Items").arg(removedCount);
}

}  // namespace

void ScanResultsPage::OnRemoveClicked() {
  RemoveCheckedThreats(RemovalKind::Remove);
}

void ScanResultsPage::OnForceRemoveClicked() {
  RemoveCheckedThreats(RemovalKind::ForceRemove);
}

void ScanResultsPage::RemoveCheckedThreats(RemovalKind kind) {
  if (ofImage_) {
    return;  // the image is read only; its paths name no file of this machine
  }
  std::vector<ListedThreat> rows;
  rows.reserve(static_cast<std::size_t>(threatRows_->rowCount()));
  for (int row = 0; row < threatRows_->rowCount(); ++row) {
    rows.emplace_back(threatRows_->Checked(row), threatRows_->Text(row, kNameColumn).toStdString(),
                      threatRows_->Text(row, kPathColumn).toStdString(), threatRows_->Identity(row));
  }
  // One date for the whole action, so records made across midnight still belong together.
  const RemovalOutcome outcome = RemoveThreats(
      rows, kind, driver_, common::ShortDate(), [this](std::size_t row, const DeleteResult& result) {
        threatRows_->SetText(static_cast<int>(row), kStatusColumn,
                             result.stillThere ? kNotRemovedStatus : kRemovedStatus);
      });
  // "Successfully Removed" is wider than the designed column: the statuses are read whole.
  FitColumn(threatList_, kStatusColumn, kPathColumn);
  if (const std::optional<QString> text = RemovedCountText(outcome.removedCount)) {
    // The removed rows stay in sight, marked, until the user has read the count.
    QMessageBox::information(window(), kRemovalBoxTitle, *text);
  }
  if (const std::optional<std::string> text = outcome.FailureText()) {
    QMessageBox::warning(window(), kRemovalFailureBoxTitle, QString::fromStdString(*text));
  }
  // Only the rows this action removed: rows a running scan adds behind the box are new findings.
  std::for_each(outcome.removed.rbegin(), outcome.removed.rend(), [this](const std::size_t row) {
    context_.state().WithdrawThreat(row);
    threatRows_->RemoveRow(static_cast<int>(row));
  });
  try {
    const std::vector<common::LeftOutEntry> leftOut =
        common::AppendHistory(context_.programDir, outcome.historyRecords);
    if (!leftOut.empty()) {
      qt::ShowError(window(), QString::fromStdString(common::LeftOutText(leftOut)));
    }
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
  }
}

}  // namespace pexa::scanner
