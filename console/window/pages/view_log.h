#pragma once
// The "View Log" page: the scanner's removals from his.log, refreshed, copied to the clipboard or
// cleared.

#include <QWidget>
#include <filesystem>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace pexa::console {

class ViewLogPage : public QWidget {
  Q_OBJECT

 public:
  explicit ViewLogPage(std::filesystem::path programDir, QWidget* parent = nullptr);

  // Shows his.log (made empty when missing) in the list; a line it cannot read ends the list with a
  // message.
  void LoadHistoryView();

 private:
  void suitempButton2Click();
  void suitempButton3Click();
  void suitempButton4Click();

  std::filesystem::path programDir_;
  QTableWidget* ListView1 = nullptr;
  QPushButton* Button2 = nullptr;  // "Refresh"
  QPushButton* Button3 = nullptr;  // "Copy To Clipboard"
  QPushButton* Button4 = nullptr;  // "Clear All"
  QPlainTextEdit* Memo1 = nullptr;
};

}  // namespace pexa::console
