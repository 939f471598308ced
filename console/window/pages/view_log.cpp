#include "console/window/pages/view_log.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "common/qt/history_log_view.h"
#include "common/qt/placed_widgets.h"
#include "console/window/report_view.h"

namespace pexa::console {

using qt::Make;

ViewLogPage::ViewLogPage(std::filesystem::path programDir, QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet3");
  ListView1 = MakeReportView(this, "ListView1", {8, 8, 436, 348},
                             {{"Threat Name", 100}, {"Path", 250}, {"Date", 70}});
  ListView1->setShowGrid(true);
  Button2 = Make<QPushButton>(this, "Button2", {8, 366, 98, 30}, "Refresh");
  Button3 = Make<QPushButton>(this, "Button3", {152, 366, 150, 30}, "Copy To Clipboard");
  Button4 = Make<QPushButton>(this, "Button4", {346, 366, 98, 30}, "Clear All");
  Memo1 = Make<QPlainTextEdit>(this, "Memo1", {8, 366, 100, 30});
  Memo1->hide();  // the staging area of "Copy To Clipboard"

  // The console makes an empty log where there is none, so the page always has one to show.
  history_ = new qt::HistoryLogView(this, std::move(programDir), Memo1, qt::HistoryLogView::Missing::kCreate,
                                    [this](std::vector<QStringList> rows) { ShowRows(rows); });
  connect(Button2, &QPushButton::clicked, history_, &qt::HistoryLogView::Refresh);
  connect(Button3, &QPushButton::clicked, history_, &qt::HistoryLogView::Copy);
  connect(Button4, &QPushButton::clicked, history_, &qt::HistoryLogView::Clear);
}

void ViewLogPage::LoadHistoryView() {
  history_->Refresh();
}

void ViewLogPage::ShowRows(const std::vector<QStringList>& rows) {
  ListView1->setRowCount(0);
  for (const QStringList& cells : rows) {
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    for (int cell = 0; cell < cells.size(); ++cell) {
      ListView1->setItem(row, cell, new QTableWidgetItem(cells[cell]));
    }
  }
}

}  // namespace pexa::console
