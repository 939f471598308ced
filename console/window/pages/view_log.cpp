/*
 * Shows the history log as a table and wires its buttons and menu. Rows travel one way:
 * HistoryLogView hands them to the callback given at construction, and ShowRows rebuilds the model
 * under the table from them. Refresh, copy and clear go from their buttons straight to
 * HistoryLogView; the page itself only fills the model and copies a single path.
 */
#include "console/window/pages/view_log.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <optional>

#include "common/qt/history_log_view.h"
#include "common/qt/path_list_view.h"
#include "common/qt/placed_widgets.h"
#include "console/window/report_view.h"

namespace pexa::console {
namespace {

// Must match the place of "Path" in the header labels: both the eliding and the path copy go by
// it.
constexpr int kPathColumn = 1;

}  // namespace

using qt::Make;

ViewLogPage::ViewLogPage(std::filesystem::path programDir, QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet3");
  historyRows_ = new QStandardItemModel(0, 3, this);
  historyRows_->setHorizontalHeaderLabels({"Threat Name", "Path", "Date"});
  historyList_ = MakeReportView(this, "ListView1", {8, 8, 436, 348}, historyRows_, {100, 250, 70});
  historyList_->setShowGrid(true);
  qt::SortByColumn(historyList_);
  qt::ElideInTheMiddle(historyList_, kPathColumn);
  // Without this policy the view does not emit customContextMenuRequested, and the menu connected
  // below would not open.
  historyList_->setContextMenuPolicy(Qt::CustomContextMenu);
  historyMenu_ = new QMenu(this);
  QAction* copyPath = qt::AddCopyItem(historyMenu_, "CopyPath", historyList_);
  refreshButton_ = Make<QPushButton>(this, "Button2", {8, 366, 98, 30}, "Refresh");
  copyButton_ = Make<QPushButton>(this, "Button3", {152, 366, 150, 30}, "Copy To Clipboard");
  clearButton_ = Make<QPushButton>(this, "Button4", {346, 366, 98, 30}, "Clear All");
  clipboardText_ = Make<QPlainTextEdit>(this, "Memo1", {8, 366, 100, 30});
  // It lies over the Refresh button and was made after it, so it would cover the button if shown.
  clipboardText_->hide();  // the staging area of "Copy To Clipboard"

  // The console makes an empty log where there is none, so the page always has one to show.
  history_ = new qt::HistoryLogView(this, std::move(programDir), clipboardText_,
                                    qt::HistoryLogView::Missing::kCreate,
                                    [this](const std::vector<QStringList>& rows) { ShowRows(rows); });
  connect(refreshButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Refresh);
  connect(copyButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Copy);
  connect(clearButton_, &QPushButton::clicked, history_, &qt::HistoryLogView::Clear);
  connect(historyList_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { qt::ShowMenu(historyMenu_, historyList_, at); });
  connect(copyPath, &QAction::triggered, this, &ViewLogPage::OnCopyPath);
}

void ViewLogPage::LoadHistoryView() {
  history_->Refresh();
}

void ViewLogPage::ShowRows(const std::vector<QStringList>& rows) {
  // Drops the old rows but keeps the header labels, which clear() would remove too. Without it,
  // each refresh would append the log again.
  historyRows_->setRowCount(0);
  for (const QStringList& cells : rows) {
    QList<QStandardItem*> items;
    for (const QString& cell : cells) {
      items.append(new QStandardItem(qt::ShownText(cell)));
    }
    // The model takes ownership of the items, so nothing here deletes them.
    historyRows_->appendRow(items);
  }
}

void ViewLogPage::OnCopyPath() {
  // The path as the list shows it, escaped where the log's line holds a control character.
  if (const std::optional<int> row = qt::SelectedRow(historyList_)) {
    // The row indexes the model, so it must be the model's row and not a position on screen, which
    // sorting can change.
    QGuiApplication::clipboard()->setText(historyRows_->item(*row, kPathColumn)->text());
  }
}

}  // namespace pexa::console
