/*
 * Shows the history log in a table: the buttons go straight to a HistoryLogView, which hands the
 * log's cells to a callback that replaces the listed rows.
 */
#include "scanner/window/pages/scanner_logs.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "common/qt/history_log_view.h"
#include "common/qt/placed_widgets.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {

using qt::Make;

ScannerLogsPage::ScannerLogsPage(std::filesystem::path programDir, QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet2");
  // Without check boxes, since no action here works on chosen rows; the false given to each row
  // below only fills the field.
  historyRows_ =
      new ResultListModel({"Threat Name", "Path", "Date"}, this, ResultListModel::CheckBoxes::None);
  historyList_ = MakeListView(this, "ListView2", {6, 6, 670, 216}, historyRows_, {130, 420, 100}, true);
  refreshButton_ = Make<QPushButton>(this, "Button6", {244, 230, 98, 28}, "Refresh");
  copyButton_ = Make<QPushButton>(this, "Button2", {350, 230, 156, 28}, "Copy To Clipboard");
  clearButton_ = Make<QPushButton>(this, "Button5", {578, 230, 98, 28}, "Clear All");
  clipboardStaging_ = Make<QPlainTextEdit>(this, "Memo1", {6, 230, 100, 28});
  clipboardStaging_->hide();

  // Made after the row model and the staging box, which it uses, and before the connections, which
  // need it as receiver.
  history_ =
      new qt::HistoryLogView(this, std::move(programDir), clipboardStaging_,
                             qt::HistoryLogView::Missing::kLeave, [this](std::vector<QStringList> cells) {
                               std::vector<ResultListModel::Row> rows;
                               rows.reserve(cells.size());
                               for (QStringList& row : cells) {
                                 rows.emplace_back(false, std::move(row));
                               }
                               // Each delivery is the full list, so the old rows go first:
                               // refreshing a log of 5 records twice leaves 5 rows, not 10.
                               historyRows_->Clear();
                               historyRows_->AppendRows(std::move(rows));
                             });
  connect(refreshButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Refresh);
  connect(copyButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Copy);
  connect(clearButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Clear);
}

// Takes the same path as the "Refresh" button, so both fill the list through the callback above.
void ScannerLogsPage::LoadHistoryView() {
  history_->Refresh();
}

}  // namespace pexa::scanner
