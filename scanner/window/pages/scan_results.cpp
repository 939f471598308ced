#include "scanner/window/pages/scan_results.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "common/qt/error_box.h"
#include "common/qt/placed_widgets.h"
#include "scanner/engine/hand_off.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {
namespace {

constexpr const char* kRisks = "Risks...";
// The captions the menu has until the search list gives it others.
constexpr std::array<const char*, kSearchEngines> kSearchCaptions{
    "Search on Google", "Search on bing.com", "Search on duckduckgo.com", "Search on yahoo.com"};

}  // namespace

using qt::Make;

ScanResultsPage::ScanResultsPage(ResultsContext context, DriverControl& driver, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), driver_(driver) {
  setObjectName("TabSheet1");
  threatRows_ = new ResultListModel({"Threat Name", "Path", "Status"}, this);
  ListView1 = MakeListView(this, "ListView1", {6, 6, 670, 216}, threatRows_, {130, 420, 100}, true);
  CheckBox1 = Make<QCheckBox>(this, "CheckBox1", {10, 234, 120, 22}, "Select All");
  CheckBox1->setChecked(true);
  suiButton1 = Make<QPushButton>(this, "suiButton1", {330, 230, 136, 28}, "Force Remove");
  suiButton1->setToolTip("If reveal the same trojan files after restart. Please click on this button...");
  suiButton1->hide();
  Button3 = Make<QPushButton>(this, "Button3", {472, 230, 98, 28}, "Remove");
  Button4 = Make<QPushButton>(this, "Button4", {578, 230, 98, 28}, "Quit");
  BuildMenu();

  connect(CheckBox1, &QCheckBox::toggled, this, &ScanResultsPage::suitempCheckBox1Click);
  connect(Button3, &QPushButton::clicked, this, &ScanResultsPage::suitempButton3Click);
  connect(suiButton1, &QPushButton::clicked, this, &ScanResultsPage::suiButton1Click);
  connect(Button4, &QPushButton::clicked, this, &ScanResultsPage::suitempButton4Click);
  connect(ListView1, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowMenu(PopupMenu1, ListView1, at); });
}

void ScanResultsPage::BuildMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  threatSearchItems_ = {AddItem(PopupMenu1, "ifListView1ItemsCount0then1", kSearchCaptions[0]),
                        AddItem(PopupMenu1, "SearchEngine2", kSearchCaptions[1]),
                        AddItem(PopupMenu1, "SearchEngine3", kSearchCaptions[2]),
                        AddItem(PopupMenu1, "SearchEngine4", kSearchCaptions[3])};
  PopupMenu1->addSeparator();
  QAction* reportFalsePositive = AddItem(PopupMenu1, "ReportFalsePositive1", "Report False Positive");
  PopupMenu1->addSeparator();
  QAction* open1 = AddItem(PopupMenu1, "Open1", "Open File Location");

  connect(PopupMenu1, &QMenu::aboutToShow, this, &ScanResultsPage::PopupMenu1Popup);
  connect(threatSearchItems_[0], &QAction::triggered, this,
          &ScanResultsPage::ifListView1ItemsCount0then1Click);
  for (int engine = 2; engine <= kSearchEngines; ++engine) {
    connect(threatSearchItems_.at(static_cast<std::size_t>(engine - 1)), &QAction::triggered, this,
            [this, engine] { SearchThreat(engine); });
  }
  connect(reportFalsePositive, &QAction::triggered, this, &ScanResultsPage::ReportFalsePositive1Click);
  connect(open1, &QAction::triggered, this, &ScanResultsPage::Open1Click);
}

void ScanResultsPage::Clear() {
  threatRows_->Clear();
  threatsTaken_ = 0;
}

void ScanResultsPage::TakeNewThreats() {
  // Rows the user removed must not come back, so the results are taken from where the last tick ended,
  // not from the row count.
  const std::vector<ThreatResult> fresh = context_.state.TakeNewThreats(threatsTaken_);
  threatsTaken_ += fresh.size();
  std::vector<ResultListModel::Row> rows;
  rows.reserve(fresh.size());
  for (const ThreatResult& threat : fresh) {
    rows.emplace_back(
        true, QStringList{QString::fromStdString(threat.name), QString::fromStdString(threat.path), kRisks},
        threat.identity);
  }
  threatRows_->AppendRows(std::move(rows));
}

void ScanResultsPage::suitempCheckBox1Click(bool checked) {
  threatRows_->SetAllChecked(checked);
}

void ScanResultsPage::suitempButton4Click() {
  window()->close();
}

void ScanResultsPage::PopupMenu1Popup() {
  ReplaceCaptions(threatSearchItems_, SearchCaptions(context_.databases.searchLines));
}

std::optional<QString> ScanResultsPage::SelectedThreatPath() const {
  const std::optional<int> row = SelectedRow(ListView1);
  return row ? std::optional(threatRows_->Text(*row, 1)) : std::nullopt;
}

void ScanResultsPage::SearchThreat(int engine) {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    OpenSearch(context_.databases.searchLines, engine, *path);
  }
}

void ScanResultsPage::ifListView1ItemsCount0then1Click() {
  SearchThreat(1);
}

void ScanResultsPage::ReportFalsePositive1Click() {
  const std::optional<QString> path = SelectedThreatPath();
  if (!path) {
    return;
  }
  const common::Status written = WriteFalsePositive(context_.programDir, path->toStdString());
  if (written) {
    if (const auto refusal = StartSubmitter(context_.programDir, kFalsePositiveArgument)) {
      qt::ShowError(window(), QString::fromStdString(*refusal));
    }
  } else if (written.Failure().kind == common::ErrorKind::Refused) {
    // A file that could not be written is not reported; a path the submitter would misread is.
    qt::ShowError(window(), QString::fromStdString(written.Failure().text));
  }
}

void ScanResultsPage::Open1Click() {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    ShowFileLocation(context_.drives, *path, this);
  }
}

}  // namespace pexa::scanner
