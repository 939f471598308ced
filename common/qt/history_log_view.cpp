/*
 * Backs the log pages' list, copy and clear actions with the common history functions, all working
 * on the same program directory. Refresh turns the log's records into display cells and hands them
 * to the page's callback. Clear finishes by running Refresh, so the list follows the file, while
 * Copy reads the log itself and leaves the list alone. A FileOpenError from any of the three
 * becomes an error box and ends that action.
 */
#include "common/qt/history_log_view.h"

#include <QPlainTextEdit>
#include <QWidget>
#include <utility>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "common/qt/name_item.h"

namespace pexa::qt {

HistoryLogView::HistoryLogView(QWidget* page, std::filesystem::path programDir, QPlainTextEdit* staging,
                               Missing missing, ShowRows show)
    : QObject(page),
      page_(page),
      programDir_(std::move(programDir)),
      staging_(staging),
      missing_(missing),
      show_(std::move(show)) {}

void HistoryLogView::Refresh() {
  common::HistoryView view;
  try {
    if (missing_ == Missing::kCreate) {
      common::CreateHistoryIfMissing(programDir_);
    }
    // Read before the list is touched, so a log that cannot be read leaves the list as it was.
    view = common::ReadHistoryView(programDir_);
  } catch (const common::FileOpenError& error) {
    ShowError(page_->window(), QString::fromStdString(error.what()));
    return;
  }
  std::vector<QStringList> rows;
  rows.reserve(view.rows.size());
  for (const common::HistoryRow& record : view.rows) {
    QStringList cells;
    for (const std::string& cell : record.cells) {
      cells.append(ShownName(cell));
    }
    rows.push_back(std::move(cells));
  }
  show_(std::move(rows));
  if (view.error) {
    ShowError(page_->window(), QString::fromStdString(*view.error));
  }
}

void HistoryLogView::Copy() {
  try {
    staging_->setPlainText(QString::fromStdString(common::HistoryClipboardText(programDir_)));
  } catch (const common::FileOpenError& error) {
    ShowError(page_->window(), QString::fromStdString(error.what()));
    return;
  }
  // QPlainTextEdit::copy takes only the selected text, and setPlainText leaves nothing selected.
  staging_->selectAll();
  staging_->copy();
}

void HistoryLogView::Clear() {
  try {
    common::ClearHistory(programDir_);
  } catch (const common::FileOpenError& error) {
    ShowError(page_->window(), QString::fromStdString(error.what()));
    // The rows stay as they were; refreshing here could raise a second box for the same file.
    return;
  }
  Refresh();
}

}  // namespace pexa::qt
