/*
 * Shows the removal records of the history log in a table, with buttons to read them again, copy
 * them or empty the log. The constructor only builds and connects the widgets, so the table stays
 * empty until LoadHistoryView is called. Each button handler goes back to the log itself, not to
 * the rows on show. A log that cannot be opened ends the action with an error box before the table
 * or the clipboard changes.
 */
#include "scanner/window/pages/scanner_logs.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "common/qt/placed_widgets.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {

using qt::Make;

ScannerLogsPage::ScannerLogsPage(std::filesystem::path programDir, QWidget* parent)
    : QWidget(parent), programDir_(std::move(programDir)) {
  setObjectName("TabSheet2");
  historyRows_ =
      new ResultListModel({"Threat Name", "Path", "Date"}, this, ResultListModel::CheckBoxes::None);
  ListView2 = MakeListView(this, "ListView2", {6, 6, 670, 216}, historyRows_, {130, 420, 100}, true);
  Button6 = Make<QPushButton>(this, "Button6", {244, 230, 98, 28}, "Refresh");
  Button2 = Make<QPushButton>(this, "Button2", {350, 230, 156, 28}, "Copy To Clipboard");
  Button5 = Make<QPushButton>(this, "Button5", {578, 230, 98, 28}, "Clear All");
  Memo1 = Make<QPlainTextEdit>(this, "Memo1", {6, 230, 100, 28});
  Memo1->hide();

  connect(Button6, &QPushButton::clicked, this, &ScannerLogsPage::suitempButton6Click);
  connect(Button2, &QPushButton::clicked, this, &ScannerLogsPage::suitempButton2Click);
  connect(Button5, &QPushButton::clicked, this, &ScannerLogsPage::suitempButton5Click);
}

void ScannerLogsPage::LoadHistoryView() {
  common::HistoryView view;
  try {
    // Read before the list is touched, so a log that cannot be read leaves the list as it was.
    view = common::ReadHistoryView(programDir_);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  // The rows are built completely first, so the model gets them as one batch and the view updates
  // once.
  std::vector<ResultListModel::Row> rows;
  rows.reserve(view.rows.size());
  for (const common::HistoryRow& record : view.rows) {
    QStringList cells;
    for (const std::string& cell : record.cells) {
      cells.append(QString::fromStdString(cell));
    }
    rows.push_back({false, std::move(cells)});
  }
  // AppendRows only adds at the end, so without this each refresh would list the old records a
  // second time.
  historyRows_->Clear();
  historyRows_->AppendRows(std::move(rows));
  // Unlike a log that cannot be opened, this error comes with rows, and they are already in the
  // list when the message appears.
  if (view.error) {
    qt::ShowError(window(), QString::fromStdString(*view.error));
  }
}

void ScannerLogsPage::suitempButton6Click() {
  LoadHistoryView();
}

void ScannerLogsPage::suitempButton2Click() {
  try {
    Memo1->setPlainText(QString::fromStdString(common::HistoryClipboardText(programDir_)));
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  // copy() takes only the selected text, so the selection has to come first.
  Memo1->selectAll();
  Memo1->copy();
}

void ScannerLogsPage::suitempButton5Click() {
  try {
    common::ClearHistory(programDir_);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  // Reading the log again, instead of just clearing the rows, makes the list show what the file
  // now holds.
  LoadHistoryView();
}

}  // namespace pexa::scanner
