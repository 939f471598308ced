#pragma once
// The "Suspicious File" page: the files the scan finds suspicious, "Submit Sample" of the checked ones
// to the submitter, "Clear All", and the list's context menu: web searches and the file's folder.

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scanner/window/pages/results_context.h"
#include "scanner/window/result_actions.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace pexa::scanner {

class ResultListModel;

class SuspiciousFilesPage : public QWidget {
  Q_OBJECT

 public:
  // `quickScanChosen` says whether the user chose a Quick scan, which the hand-off to the submitter
  // records.
  SuspiciousFilesPage(ResultsContext context, std::function<bool()> quickScanChosen,
                      QWidget* parent = nullptr);

  [[nodiscard]] ResultListModel& Rows() const { return *suspiciousRows_; }
  void Clear();
  // Adds rows for the suspicious files a take of the scan session handed out.
  void AppendSuspicious(const std::vector<std::string>& paths);
  // The request for samples, shown once the databases have loaded.
  void ShowNotice();

 private:
  void BuildMenu();
  void OnSubmitSampleClicked();
  void OnClearAllClicked();

  void OnMenuAboutToShow();
  void SearchSuspicious(int engine);
  void OnOpenFileLocation();
  void OnCopyPath();
  // The selected row's text; nothing without a selected row.
  [[nodiscard]] std::optional<QString> SelectedSuspiciousPath() const;

  ResultsContext context_;
  std::function<bool()> quickScanChosen_;
  ResultListModel* suspiciousRows_ = nullptr;
  QLabel* notice_ = nullptr;
  QTableView* suspiciousList_ = nullptr;
  QPushButton* submitButton_ = nullptr;  // "Submit Sample"
  QPushButton* clearButton_ = nullptr;   // "Clear All"
  QMenu* suspiciousMenu_ = nullptr;
  std::array<QAction*, kSearchEngines> suspiciousSearchItems_{};
};

}  // namespace pexa::scanner
