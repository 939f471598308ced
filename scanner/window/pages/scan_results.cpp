/*
 * Fills the threat list from the scan and acts on single rows of it. Threats arrive through
 * AppendThreats as checked rows of the model, which the table shows and the removal code reads
 * back row by row. The menu's actions work on the selected row, whatever its check box says, and
 * pass its path on to a web search, the submitter or the file's folder. A row's number also names
 * its threat in the job state when a removal withdraws it, so rows must keep the order in which
 * the threats were handed out.
 */
#include "scanner/window/pages/scan_results.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "common/qt/error_box.h"
#include "common/qt/path_list_view.h"
#include "common/qt/placed_widgets.h"
#include "scanner/engine/hand_off.h"
#include "scanner/window/accessible_shown_parts.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {
namespace {

// Stands in the "Status" column until a removal overwrites it with the row's outcome.
constexpr const char* kRisks = "Risks...";
// The captions the menu has until the search list gives it others.
constexpr std::array<const char*, kSearchEngines> kSearchCaptions{
    "Search on Google", "Search on bing.com", "Search on duckduckgo.com", "Search on yahoo.com"};

}  // namespace

using qt::Make;

ScanResultsPage::ScanResultsPage(ResultsContext context, DriverControl& driver, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), driver_(driver) {
  ExposeShownPartsOnly(*this);
  setObjectName("TabSheet1");
  threatRows_ = new ResultListModel({"Threat Name", "Path", "Status"}, this);
  threatList_ = MakeListView(this, "ListView1", {6, 6, 670, 216}, threatRows_, {130, 420, 100}, true);
  threatList_->setAccessibleName("Scan Results");
  qt::SortByColumn(threatList_);
  qt::ElideInTheMiddle(threatList_, kPathColumn);
  selectAllBox_ = Make<QCheckBox>(this, "CheckBox1", {10, 234, 120, 22}, "Select All");
  // Set before the signal is connected below, so it does not run OnSelectAllToggled; it agrees
  // with rows that AppendThreats adds checked.
  selectAllBox_->setChecked(true);
  forceRemoveButton_ = Make<QPushButton>(this, "suiButton1", {330, 230, 136, 28}, "Force Remove");
  forceRemoveButton_->setToolTip(
      "If reveal the same trojan files after restart. Please click on this button...");
  forceRemoveButton_->hide();
  removeButton_ = Make<QPushButton>(this, "Button3", {472, 230, 98, 28}, "Remove");
  quitButton_ = Make<QPushButton>(this, "Button4", {578, 230, 98, 28}, "Quit");
  // Comes after the list is made, because the copy item is given threatList_.
  BuildMenu();

  connect(selectAllBox_, &QCheckBox::toggled, this, &ScanResultsPage::OnSelectAllToggled);
  connect(removeButton_, &QPushButton::clicked, this, &ScanResultsPage::OnRemoveClicked);
  connect(forceRemoveButton_, &QPushButton::clicked, this, &ScanResultsPage::OnForceRemoveClicked);
  connect(quitButton_, &QPushButton::clicked, this, &ScanResultsPage::OnQuitClicked);
  connect(threatList_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { qt::ShowMenu(threatMenu_, threatList_, at); });
}

void ScanResultsPage::BuildMenu() {
  threatMenu_ = new QMenu(this);
  threatMenu_->setObjectName("PopupMenu1");
  // The position in this array decides the engine an item searches with, so the order must stay
  // that of the search list's captions.
  threatSearchItems_ = {qt::AddItem(threatMenu_, "ifListView1ItemsCount0then1", kSearchCaptions[0]),
                        qt::AddItem(threatMenu_, "SearchEngine2", kSearchCaptions[1]),
                        qt::AddItem(threatMenu_, "SearchEngine3", kSearchCaptions[2]),
                        qt::AddItem(threatMenu_, "SearchEngine4", kSearchCaptions[3])};
  threatMenu_->addSeparator();
  reportFalsePositive_ = qt::AddItem(threatMenu_, "ReportFalsePositive1", "Report False Positive");
  threatMenu_->addSeparator();
  openLocation_ = qt::AddItem(threatMenu_, "Open1", "Open File Location");
  QAction* copyPath = qt::AddCopyItem(threatMenu_, "CopyPath1", threatList_);

  connect(threatMenu_, &QMenu::aboutToShow, this, &ScanResultsPage::OnMenuAboutToShow);
  // Engines count from 1 and the items from 0: the item at index 0 searches with engine 1, the one
  // at index 3 with engine 4.
  for (int engine = 1; engine <= kSearchEngines; ++engine) {
    connect(threatSearchItems_.at(static_cast<std::size_t>(engine - 1)), &QAction::triggered, this,
            [this, engine] { SearchThreat(engine); });
  }
  connect(reportFalsePositive_, &QAction::triggered, this, &ScanResultsPage::OnReportFalsePositive);
  connect(openLocation_, &QAction::triggered, this, &ScanResultsPage::OnOpenFileLocation);
  connect(copyPath, &QAction::triggered, this, &ScanResultsPage::OnCopyPath);
}

// Runs after BuildMenu, since it uses the menu's items. "Force Remove" is not touched here;
// RemoveCheckedThreats tests ofImage_ itself and so covers both buttons.
void ScanResultsPage::ShowResultsOfImage(bool ofImage) {
  ofImage_ = ofImage;
  removeButton_->setEnabled(!ofImage);
  // The empty string takes away the tip that an earlier image scan left.
  removeButton_->setToolTip(ofImage ? "A disk image is scanned read-only: nothing on it is removed"
                                    : QString());
  // These two need the file on this machine. Searching and copying use only the path's text, so
  // they are left alone.
  for (QAction* item : {reportFalsePositive_, openLocation_}) {
    item->setEnabled(!ofImage);
  }
}

// Empties the rows only; the threats held in the job state are not withdrawn here.
void ScanResultsPage::Clear() {
  threatRows_->Clear();
}

// Builds the whole batch first, so a take of 50 threats reaches the model as one AppendRows call
// instead of 50.
void ScanResultsPage::AppendThreats(const std::vector<ThreatResult>& threats) {
  std::vector<ResultListModel::Row> rows;
  rows.reserve(threats.size());
  for (const ThreatResult& threat : threats) {
    // The identity travels with the row because the removal hands it to RemoveThreats together
    // with the name and path.
    rows.emplace_back(
        true, QStringList{QString::fromStdString(threat.name), QString::fromStdString(threat.path), kRisks},
        threat.identity);
  }
  threatRows_->AppendRows(std::move(rows));
}

// Reaches the rows listed at this moment; a threat appended later starts checked even if the box
// is clear.
void ScanResultsPage::OnSelectAllToggled(bool checked) {
  threatRows_->SetAllChecked(checked);
}

void ScanResultsPage::OnQuitClicked() {
  window()->close();
}

// Qt emits aboutToShow just before the menu appears, so a changed search list shows in the
// captions at the next opening.
void ScanResultsPage::OnMenuAboutToShow() {
  ReplaceCaptions(threatSearchItems_, SearchCaptions(context_.databases.searchLines));
}

std::optional<QString> ScanResultsPage::SelectedThreatPath() const {
  const std::optional<int> row = qt::SelectedRow(threatList_);
  return row ? std::optional(threatRows_->Text(*row, kPathColumn)) : std::nullopt;
}

void ScanResultsPage::OnCopyPath() {
  // The clipboard gets the text as the list shows it, while the actions on the file take the
  // stored text through SelectedThreatPath.
  if (const std::optional<int> row = qt::SelectedRow(threatList_)) {
    QGuiApplication::clipboard()->setText(threatRows_->ShownText(*row, kPathColumn));
  }
}

void ScanResultsPage::SearchThreat(int engine) {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    OpenSearch(context_.databases.searchLines, engine, *path);
  }
}

void ScanResultsPage::OnReportFalsePositive() {
  const std::optional<QString> path = SelectedThreatPath();
  if (!path) {
    return;
  }
  // The path goes only into this write; StartSubmitter gets just the directory and an argument, so
  // the write has to succeed before the start.
  const common::Status written = WriteFalsePositive(context_.programDir, path->toStdString());
  if (written) {
    // A returned text is the reason the submitter did not start; no value means there is nothing
    // to tell.
    if (const auto refusal = StartSubmitter(context_.programDir, kFalsePositiveArgument)) {
      qt::ShowError(window(), QString::fromStdString(*refusal));
    }
  } else if (written.Failure().kind == common::ErrorKind::Refused) {
    // A file that could not be written is not reported; a path the submitter would misread is.
    qt::ShowError(window(), QString::fromStdString(written.Failure().text));
  }
}

void ScanResultsPage::OnOpenFileLocation() {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    ShowFileLocation(context_.drives, *path, this);
  }
}

}  // namespace pexa::scanner
