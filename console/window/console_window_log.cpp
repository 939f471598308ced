// The "View Log" page: the scanner's removals from his.log, copied to the clipboard or cleared.

#include <QPlainTextEdit>
#include <QTableWidget>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "console/window/console_window.h"

namespace pexa::console {

// Fills the table from a fresh read of the history; the second button's handler calls it directly,
// the fourth's after clearing the log. In each method here a FileOpenError ends in an error box
// and an early return, before the widgets are touched.
void TForm1::LoadHistoryView() {
  HistoryView view;
  try {
    CreateHistoryIfMissing(options_.programDir);
    view = ReadHistoryView(options_.programDir);
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  // Emptied only after the read succeeded, so a failed open keeps the earlier rows; without this a
  // reload would append them again.
  ListView1->setRowCount(0);
  for (const HistoryRow& record : view.rows) {
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    for (std::size_t cell = 0; cell < record.cells.size(); ++cell) {
      ListView1->setItem(row, static_cast<int>(cell),
                         new QTableWidgetItem(QString::fromStdString(record.cells[cell])));
    }
  }
  // An error can come along with rows, which are already listed when the box opens.
  if (view.error) {
    qt::ShowError(this, QString::fromStdString(*view.error));
  }
}

void TForm1::suitempButton2Click() {
  LoadHistoryView();
}

void TForm1::suitempButton3Click() {
  try {
    Memo1->setPlainText(QString::fromStdString(HistoryClipboardText(options_.programDir)));
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  // copy() takes only the selected text, so everything is selected first.
  Memo1->selectAll();
  Memo1->copy();
}

void TForm1::suitempButton4Click() {
  try {
    ClearHistory(options_.programDir);
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  LoadHistoryView();
}

}  // namespace pexa::console
