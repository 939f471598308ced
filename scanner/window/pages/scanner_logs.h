#pragma once
// The "Scanner Logs" page: the removals of his.log in a list, refreshed, copied to the clipboard or
// emptied. The window keeps its tab hidden and shows the page by code only.

#include <QWidget>
#include <filesystem>

class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace pexa::qt {
class HistoryLogView;
}  // namespace pexa::qt

namespace pexa::scanner {

class ResultListModel;

class ScannerLogsPage : public QWidget {
  Q_OBJECT

 public:
  explicit ScannerLogsPage(std::filesystem::path programDir, QWidget* parent = nullptr);

  // Lists his.log; a log that cannot be read leaves the list as it was, a line it cannot split ends the
  // list with a message.
  void LoadHistoryView();

 private:
  qt::HistoryLogView* history_ = nullptr;
  ResultListModel* historyRows_ = nullptr;
  QTableView* historyList_ = nullptr;
  QPushButton* refreshButton_ = nullptr;        // "Refresh"
  QPushButton* copyButton_ = nullptr;           // "Copy To Clipboard"
  QPushButton* clearButton_ = nullptr;          // "Clear All"
  QPlainTextEdit* clipboardStaging_ = nullptr;  // the staging area of "Copy To Clipboard"
};

}  // namespace pexa::scanner
