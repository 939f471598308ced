#pragma once
// The "Scan Results" page: the threats the scan finds, checked for removal by default, "Remove" (and the
// never shown "Force Remove") of the checked ones, "Quit", and the list's context menu: web searches,
// the false-positive report and the file's folder.

#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "scanner/engine/driver_control.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/removal.h"
#include "scanner/window/pages/results_context.h"
#include "scanner/window/result_actions.h"

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class QTableView;

namespace pexa::scanner {

class ResultListModel;

class ScanResultsPage : public QWidget {
  Q_OBJECT

 public:
  // `driver` removes the files; the window owns it and closes it when it goes.
  ScanResultsPage(ResultsContext context, DriverControl& driver, QWidget* parent = nullptr);

  static constexpr int kNameColumn = 0;
  static constexpr int kPathColumn = 1;
  static constexpr int kStatusColumn = 2;

  [[nodiscard]] ResultListModel& Rows() const { return *threatRows_; }
  // Empties the list for a new scan.
  void Clear();
  // Adds rows for the threats a take of the scan session handed out.
  void AppendThreats(const std::vector<ThreatResult>& threats);

 private:
  void BuildMenu();
  void OnSelectAllToggled(bool checked);
  void OnRemoveClicked();
  void OnForceRemoveClicked();
  void OnQuitClicked();
  void RemoveCheckedThreats(RemovalKind kind);

  void OnMenuAboutToShow();
  void SearchThreat(int engine);
  void OnReportFalsePositive();
  void OnOpenFileLocation();
  void OnCopyPath();
  // The "Path" column of the selected row; nothing without a selected row.
  [[nodiscard]] std::optional<QString> SelectedThreatPath() const;

  ResultsContext context_;
  DriverControl& driver_;
  ResultListModel* threatRows_ = nullptr;
  QTableView* threatList_ = nullptr;
  QCheckBox* selectAllBox_ = nullptr;         // "Select All"
  QPushButton* forceRemoveButton_ = nullptr;  // "Force Remove", never shown
  QPushButton* removeButton_ = nullptr;       // "Remove"
  QPushButton* quitButton_ = nullptr;         // "Quit"
  QMenu* threatMenu_ = nullptr;
  std::array<QAction*, kSearchEngines> threatSearchItems_{};
};

}  // namespace pexa::scanner
