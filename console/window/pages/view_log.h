#pragma once
// The "View Log" page: the scanner's removals from his.log, refreshed, copied to the clipboard or
// cleared. The list sorts by its columns; its menu copies a removed file's path.

#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <vector>

class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace pexa::qt {
class HistoryLogView;
}  // namespace pexa::qt

namespace pexa::console {

class ViewLogPage : public QWidget {
  Q_OBJECT

 public:
  explicit ViewLogPage(std::filesystem::path programDir, QWidget* parent = nullptr);

  // Shows his.log (made empty when missing) in the list; a line it cannot read ends the list with a
  // message.
  void LoadHistoryView();

 private:
  void ShowRows(const std::vector<QStringList>& rows);
  void OnCopyPath();

  qt::HistoryLogView* history_ = nullptr;
  QStandardItemModel* historyRows_ = nullptr;  // in the order of the log
  QTableView* historyList_ = nullptr;
  QMenu* historyMenu_ = nullptr;
  QPushButton* refreshButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;  // "Copy To Clipboard"
  QPushButton* clearButton_ = nullptr;
  QPlainTextEdit* clipboardText_ = nullptr;  // hidden: where the log's text is selected for the copy
};

}  // namespace pexa::console
