/*
 * Shows the history file as a table that can be reloaded, copied as text or cleared. Loading,
 * copying and clearing each go to the file under programDir_, not to the rows on screen. A
 * FileOpenError in any of them becomes a message box and ends that action.
 */
#include "console/window/pages/view_log.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "common/qt/placed_widgets.h"
#include "console/window/report_view.h"

namespace pexa::console {

using qt::Make;

ViewLogPage::ViewLogPage(std::filesystem::path programDir, QWidget* parent)
    : QWidget(parent), programDir_(std::move(programDir)) {
  setObjectName("TabSheet3");
  ListView1 = MakeReportView(this, "ListView1", {8, 8, 436, 348},
                             {{"Threat Name", 100}, {"Path", 250}, {"Date", 70}});
  ListView1->setShowGrid(true);
  Button2 = Make<QPushButton>(this, "Button2", {8, 366, 98, 30}, "Refresh");
  Button3 = Make<QPushButton>(this, "Button3", {152, 366, 150, 30}, "Copy To Clipboard");
  Button4 = Make<QPushButton>(this, "Button4", {346, 366, 98, 30}, "Clear All");
  // Shares Button2's top left corner and is created after it, so if shown it would cover that
  // button.
  Memo1 = Make<QPlainTextEdit>(this, "Memo1", {8, 366, 100, 30});
  Memo1->hide();  // the staging area of "Copy To Clipboard"

  connect(Button2, &QPushButton::clicked, this, &ViewLogPage::suitempButton2Click);
  connect(Button3, &QPushButton::clicked, this, &ViewLogPage::suitempButton3Click);
  connect(Button4, &QPushButton::clicked, this, &ViewLogPage::suitempButton4Click);
}

void ViewLogPage::LoadHistoryView() {
  common::HistoryView view;
  try {
    common::CreateHistoryIfMissing(programDir_);
    view = common::ReadHistoryView(programDir_);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  // Reached only after the read succeeded, so a file that cannot be opened leaves the earlier rows
  // on screen. Without this reset, each refresh would append the records again.
  ListView1->setRowCount(0);
  for (const common::HistoryRow& record : view.rows) {
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    for (std::size_t cell = 0; cell < record.cells.size(); ++cell) {
      ListView1->setItem(row, static_cast<int>(cell),
                         new QTableWidgetItem(QString::fromStdString(record.cells[cell])));
    }
  }
  // Comes last, so the rows delivered along with the error are already in the table when the box
  // opens.
  if (view.error) {
    qt::ShowError(window(), QString::fromStdString(*view.error));
  }
}

void ViewLogPage::suitempButton2Click() {
  LoadHistoryView();
}

void ViewLogPage::suitempButton3Click() {
  try {
    Memo1->setPlainText(QString::fromStdString(common::HistoryClipboardText(programDir_)));
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  // copy() takes only the selected text; without this the clipboard would stay as it was.
  Memo1->selectAll();
  Memo1->copy();
}

void ViewLogPage::suitempButton4Click() {
  try {
    common::ClearHistory(programDir_);
  } catch (const common::FileOpenError& error) {
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  LoadHistoryView();
}

}  // namespace pexa::console
