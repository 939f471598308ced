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

  [[nodiscard]] ResultListModel& Rows() const { return *threatRows_; }
  // Empties the list for a new scan.
  void Clear();
  // Adds rows for the threats a take of the scan session handed out.
  void AppendThreats(const std::vector<ThreatResult>& threats);

 private:
  void BuildMenu();
  void suitempCheckBox1Click(bool checked);
  void suitempButton3Click();
  void suiButton1Click();
  void suitempButton4Click();
  void RemoveCheckedThreats(RemovalKind kind);

  void PopupMenu1Popup();
  void SearchThreat(int engine);
  void ifListView1ItemsCount0then1Click();
  void ReportFalsePositive1Click();
  void Open1Click();
  // The "Path" column of the selected row; nothing without a selected row.
  [[nodiscard]] std::optional<QString> SelectedThreatPath() const;

  ResultsContext context_;
  DriverControl& driver_;
  ResultListModel* threatRows_ = nullptr;
  QTableView* ListView1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;     // "Select All"
  QPushButton* suiButton1 = nullptr;  // "Force Remove", never shown
  QPushButton* Button3 = nullptr;     // "Remove"
  QPushButton* Button4 = nullptr;     // "Quit"
  QMenu* PopupMenu1 = nullptr;
  std::array<QAction*, kSearchEngines> threatSearchItems_{};
};

}  // namespace pexa::scanner
