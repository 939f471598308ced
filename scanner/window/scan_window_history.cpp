// The reload of the log page on every page change, and the hand-off of files to the submitter: the
// suspicious list for "Submit Sample", one threat for "Report False Positive".

#include <QRadioButton>
#include <vector>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "scanner/engine/hand_off.h"
#include "scanner/window/pages/scanner_logs.h"
#include "scanner/window/result_actions.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {

void TForm1::suitempPageControl1Change(int /*page*/) {
  logsPage_->LoadHistoryView();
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
