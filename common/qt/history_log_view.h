#pragma once
// What the console's and the scanner's log pages share: the history log (his.log) read into rows for
// the page's list, copied to the clipboard and cleared, with a failure shown in the standard error box.
// Each page keeps its own list, buttons, names and places; this holds only the work behind the buttons.

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <vector>

class QPlainTextEdit;
class QWidget;

namespace pexa::qt {

class HistoryLogView : public QObject {
 public:
  // Puts the log's rows (Threat Name, Path, Date) into the page's list in place of the old ones.
  using ShowRows = std::function<void(std::vector<QStringList> rows)>;
  // Whether Refresh first makes an empty log where there is none.
  enum class Missing { kLeave, kCreate };

  // A child of `page`, whose window the error boxes stand over. `staging` is the page's hidden text
  // field the copy goes through.
  HistoryLogView(QWidget* page, std::filesystem::path programDir, QPlainTextEdit* staging, Missing missing,
                 ShowRows show);

  // Lists the log. A log that cannot be read leaves the list as it was; a line that cannot be split ends
  // the list, and its message follows.
  void Refresh();
  // The log's text onto the clipboard.
  void Copy();
  // Empties the log, then lists it again.
  void Clear();

 private:
  QWidget* page_;
  std::filesystem::path programDir_;
  QPlainTextEdit* staging_;
  Missing missing_;
  ShowRows show_;
};

}  // namespace pexa::qt
