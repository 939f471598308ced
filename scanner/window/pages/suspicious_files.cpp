#include "scanner/window/pages/suspicious_files.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/qt/placed_widgets.h"
#include "scanner/engine/hand_off.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/result_view.h"

namespace pexa::scanner {
namespace {

constexpr const char* kNoticeText =
    "We highly recommend that you to submit a suspicious file, since these are as-yet-unknown malware, we "
    "are "
    "very interested in receiving \n\rsamples of these files for analysis.";

// The captions the menu has until the search list gives it others.
constexpr std::array<const char*, kSearchEngines> kSearchCaptions{"Google", "bing.com", "duckduckgo.com",
                                                                  "yahoo.com"};

}  // namespace

using qt::Make;

SuspiciousFilesPage::SuspiciousFilesPage(ResultsContext context, std::function<bool()> quickScanChosen,
                                         QWidget* parent)
    : QWidget(parent), context_(std::move(context)), quickScanChosen_(std::move(quickScanChosen)) {
  setObjectName("suiTabSheet1");
  Label4 = Make<QLabel>(this, "Label4", {10, 4, 666, 44}, "...");
  Label4->setWordWrap(true);
  suspiciousRows_ = new ResultListModel({"Path"}, this);
  ListView_sfile_1 = MakeListView(this, "ListView_sfile_1", {6, 50, 670, 172}, suspiciousRows_, {620}, false);
  suiButton2 = Make<QPushButton>(this, "suiButton2", {436, 230, 134, 28}, "Submit Sample");
  suiButton3 = Make<QPushButton>(this, "suiButton3", {578, 230, 98, 28}, "Clear All");
  BuildMenu();

  connect(suiButton2, &QPushButton::clicked, this, &SuspiciousFilesPage::suiButton2Click);
  connect(suiButton3, &QPushButton::clicked, this, &SuspiciousFilesPage::suiButton3Click);
  connect(ListView_sfile_1, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowMenu(PopupMenu2, ListView_sfile_1, at); });
}

void SuspiciousFilesPage::BuildMenu() {
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  suspiciousSearchItems_ = {
      AddItem(PopupMenu2, "N11", kSearchCaptions[0]), AddItem(PopupMenu2, "N21", kSearchCaptions[1]),
      AddItem(PopupMenu2, "N31", kSearchCaptions[2]), AddItem(PopupMenu2, "N41", kSearchCaptions[3])};
  PopupMenu2->addSeparator();
  QAction* open2 = AddItem(PopupMenu2, "Open2", "Open File Location");

  connect(PopupMenu2, &QMenu::aboutToShow, this, &SuspiciousFilesPage::PopupMenu2Popup);
  connect(suspiciousSearchItems_[0], &QAction::triggered, this, &SuspiciousFilesPage::N11Click);
  connect(suspiciousSearchItems_[1], &QAction::triggered, this, &SuspiciousFilesPage::N21Click);
  connect(suspiciousSearchItems_[2], &QAction::triggered, this, &SuspiciousFilesPage::N31Click);
  connect(suspiciousSearchItems_[3], &QAction::triggered, this, &SuspiciousFilesPage::N41Click);
  connect(open2, &QAction::triggered, this, &SuspiciousFilesPage::Open2Click);
}

void SuspiciousFilesPage::Clear() {
  suspiciousRows_->Clear();
}

void SuspiciousFilesPage::TakeNewSuspicious() {
  const std::vector<std::string> fresh =
      context_.state.TakeNewSuspicious(static_cast<std::size_t>(suspiciousRows_->rowCount()));
  std::vector<ResultListModel::Row> rows;
  rows.reserve(fresh.size());
  for (const std::string& path : fresh) {
    rows.push_back({true, {QString::fromStdString(path)}});
  }
  suspiciousRows_->AppendRows(std::move(rows));
}

void SuspiciousFilesPage::ShowNotice() {
  Label4->setText(kNoticeText);
}

void SuspiciousFilesPage::suiButton2Click() {
  std::vector<SuspiciousRow> rows;
  rows.reserve(static_cast<std::size_t>(suspiciousRows_->rowCount()));
  for (int row = 0; row < suspiciousRows_->rowCount(); ++row) {
    rows.push_back({suspiciousRows_->Checked(row), suspiciousRows_->Text(row, 0).toStdString()});
  }
  SampleHandOff handOff;
  try {
    handOff = WriteSubmitSampleFiles(context_.programDir, rows, quickScanChosen_(),
                                     context_.state.ExaminedDigests());
  } catch (const common::FileOpenError& error) {
    // The submitter would upload a list that is not the one the user sees.
    qt::ShowError(window(), QString::fromStdString(error.what()));
    return;
  }
  if (!handOff.leftOut.empty()) {
    qt::ShowError(window(), QString::fromStdString(common::LeftOutText(handOff.leftOut)));
  }
  if (handOff.startSubmitter) {
    if (const auto refusal = StartSubmitter(context_.programDir, kSubmitSampleArgument)) {
      qt::ShowError(window(), QString::fromStdString(*refusal));
    }
  }
}

void SuspiciousFilesPage::suiButton3Click() {
  // The duplicate tests read what the view shows, so the shown paths go with the rows.
  for (int row = suspiciousRows_->rowCount() - 1; row >= 0; --row) {
    context_.state.RemoveShownSuspicious(static_cast<std::size_t>(row));
  }
  suspiciousRows_->Clear();
}

void SuspiciousFilesPage::PopupMenu2Popup() {
  ReplaceCaptions(suspiciousSearchItems_, SearchCaptions(context_.databases.searchLines));
}

std::optional<QString> SuspiciousFilesPage::SelectedSuspiciousPath() const {
  const std::optional<int> row = SelectedRow(ListView_sfile_1);
  return row ? std::optional(suspiciousRows_->Text(*row, 0)) : std::nullopt;
}

void SuspiciousFilesPage::SearchSuspicious(int engine) {
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    OpenSearch(context_.databases.searchLines, engine, *path);
  }
}

void SuspiciousFilesPage::N11Click() {
  SearchSuspicious(1);
}

void SuspiciousFilesPage::N21Click() {
  SearchSuspicious(2);
}

void SuspiciousFilesPage::N31Click() {
  SearchSuspicious(3);
}

void SuspiciousFilesPage::N41Click() {
  SearchSuspicious(4);
}

void SuspiciousFilesPage::Open2Click() {
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    ShowFileLocation(context_.drives, *path, this);
  }
}

}  // namespace pexa::scanner
