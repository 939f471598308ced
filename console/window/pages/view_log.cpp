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
  historyList_ = MakeReportView(this, "ListView1", {8, 8, 436, 348},
                                {{"Threat Name", 100}, {"Path", 250}, {"Date", 70}});
  historyList_->setShowGrid(true);
  refreshButton_ = Make<QPushButton>(this, "Button2", {8, 366, 98, 30}, "Refresh");
  copyButton_ = Make<QPushButton>(this, "Button3", {152, 366, 150, 30}, "Copy To Clipboard");
  clearButton_ = Make<QPushButton>(this, "Button4", {346, 366, 98, 30}, "Clear All");
  clipboardText_ = Make<QPlainTextEdit>(this, "Memo1", {8, 366, 100, 30});
  clipboardText_->hide();  // the staging area of "Copy To Clipboard"

  // The console makes an empty log where there is none, so the page always has one to show.
  history_ = new qt::HistoryLogView(this, std::move(programDir), clipboardText_,
                                    qt::HistoryLogView::Missing::kCreate,
                                    [this](const std::vector<QStringList>& rows) { ShowRows(rows); });
  connect(refreshButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Refresh);
  connect(copyButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Copy);
  connect(clearButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Clear);
}

void ViewLogPage::LoadHistoryView() {
  history_->Refresh();
}

void ViewLogPage::ShowRows(const std::vector<QStringList>& rows) {
  historyList_->setRowCount(0);
  for (const QStringList& cells : rows) {
    const int row = historyList_->rowCount();
    historyList_->insertRow(row);
    for (int cell = 0; cell < cells.size(); ++cell) {
      historyList_->setItem(row, cell, new QTableWidgetItem(cells[cell]));
    }
  }
}

}  // namespace pexa::console
