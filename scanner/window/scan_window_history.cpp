// The history log page (his.log in a list, on the clipboard, emptied) and the hand-off of files to the
// submitter: the suspicious list for "Submit Sample", one threat for "Report False Positive".

#include <QPlainTextEdit>
#include <QRadioButton>
#include <vector>

#include "common/file_error.h"
#include "common/history_log.h"
#include "common/qt/error_box.h"
#include "scanner/engine/hand_off.h"
#include "scanner/window/result_actions.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {

void TForm1::LoadHistoryView() {
  HistoryView view;
  try {
    // Read before the list is touched, so a log that cannot be read leaves the list as it was.
    view = ReadHistoryView(source_.programDir);
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  std::vector<ResultListModel::Row> rows;
  rows.reserve(view.rows.size());
  for (const HistoryRow& record : view.rows) {
    QStringList cells;
    for (const std::string& cell : record.cells) {
      cells.append(QString::fromStdString(cell));
    }
    rows.push_back({false, std::move(cells)});
  }
  historyRows_->Clear();
  historyRows_->AppendRows(std::move(rows));
  if (view.error) {
    qt::ShowError(this, QString::fromStdString(*view.error));
  }
}

void TForm1::suitempPageControl1Change(int /*page*/) {
  LoadHistoryView();
}

void TForm1::suitempButton6Click() {
  LoadHistoryView();
}

void TForm1::suitempButton2Click() {
  try {
    Memo1->setPlainText(QString::fromStdString(HistoryClipboardText(source_.programDir)));
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  Memo1->selectAll();
  Memo1->copy();
}

void TForm1::suitempButton5Click() {
  try {
    ClearHistory(source_.programDir);
  } catch (const FileOpenError& error) {
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  LoadHistoryView();
}

void TForm1::suiButton2Click() {
  std::vector<engine::SuspiciousRow> rows;
  rows.reserve(static_cast<std::size_t>(suspiciousRows_->rowCount()));
  for (int row = 0; row < suspiciousRows_->rowCount(); ++row) {
    rows.push_back({suspiciousRows_->Checked(row), suspiciousRows_->Text(row, 0).toStdString()});
  }
  bool startSubmitter = false;
  try {
    startSubmitter = engine::WriteSubmitSampleFiles(source_.programDir, rows, RadioButton1->isChecked(),
                                                    state_.ExaminedDigests());
  } catch (const FileOpenError& error) {
    // The submitter would upload a list that is not the one the user sees.
    qt::ShowError(this, QString::fromStdString(error.what()));
    return;
  }
  if (startSubmitter) {
    StartSubmitter(source_.programDir, engine::kSubmitSampleArgument);
  }
}

void TForm1::ReportFalsePositive1Click() {
  const std::optional<QString> path = SelectedThreatPath();
  if (path && engine::WriteFalsePositive(source_.programDir, path->toStdString())) {
    StartSubmitter(source_.programDir, engine::kFalsePositiveArgument);
  }
}

}  // namespace pexa::scanner
