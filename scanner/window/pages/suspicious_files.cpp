/*
 * Lists the suspicious files a scan finds and hands them over as samples. Paths come in through
 * AppendSuspicious; "Submit Sample" writes all of them out with the scan's digests and then starts
 * the submitter if the written hand-off asks for it. "Clear All" withdraws the results from the
 * job state as well as the list, by row number, so the rows must stay in step with the results
 * there. The menu's actions use the selected row only.
 */
#include "scanner/window/pages/suspicious_files.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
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

constexpr const char* kNoticeText =
    "We highly recommend that you to submit a suspicious file, since these are as-yet-unknown malware, we "
    "are "
    "very interested in receiving \n\rsamples of these files for analysis.";

// The captions the menu has until the search list gives it others.
constexpr std::array<const char*, kSearchEngines> kSearchCaptions{"Google", "bing.com", "duckduckgo.com",
                                                                  "yahoo.com"};

}  // namespace

using qt::Make;

// The mode is taken as a function and asked at each submit, so the answer is the choice at that
// time, not the one when the page was built. It must hold a target: calling an empty std::function
// throws.
SuspiciousFilesPage::SuspiciousFilesPage(ResultsContext context, std::function<bool()> quickScanChosen,
                                         QWidget* parent)
    : QWidget(parent), context_(std::move(context)), quickScanChosen_(std::move(quickScanChosen)) {
  ExposeShownPartsOnly(*this);
  setObjectName("suiTabSheet1");
  notice_ = Make<QLabel>(this, "Label4", {10, 4, 666, 44}, "...");
  notice_->setWordWrap(true);
  suspiciousRows_ = new ResultListModel({"Path"}, this);
  // The path is the only column, which is why the rest of the page reads column 0.
  suspiciousList_ = MakeListView(this, "ListView_sfile_1", {6, 50, 670, 172}, suspiciousRows_, {620}, false);
  suspiciousList_->setAccessibleName("Suspicious File");  // the notice above it is no caption
  qt::SortByColumn(suspiciousList_);
  qt::ElideInTheMiddle(suspiciousList_, 0);
  submitButton_ = Make<QPushButton>(this, "suiButton2", {436, 230, 134, 28}, "Submit Sample");
  clearButton_ = Make<QPushButton>(this, "suiButton3", {578, 230, 98, 28}, "Clear All");
  BuildMenu();

  connect(submitButton_, &QPushButton::clicked, this, &SuspiciousFilesPage::OnSubmitSampleClicked);
  connect(clearButton_, &QPushButton::clicked, this, &SuspiciousFilesPage::OnClearAllClicked);
  connect(suspiciousList_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { qt::ShowMenu(suspiciousMenu_, suspiciousList_, at); });
}

void SuspiciousFilesPage::BuildMenu() {
  suspiciousMenu_ = new QMenu(this);
  suspiciousMenu_->setObjectName("PopupMenu2");
  // Kept in engine order, as the loop below derives the engine's number from the position.
  suspiciousSearchItems_ = {qt::AddItem(suspiciousMenu_, "N11", kSearchCaptions[0]),
                            qt::AddItem(suspiciousMenu_, "N21", kSearchCaptions[1]),
                            qt::AddItem(suspiciousMenu_, "N31", kSearchCaptions[2]),
                            qt::AddItem(suspiciousMenu_, "N41", kSearchCaptions[3])};
  suspiciousMenu_->addSeparator();
  openLocation_ = qt::AddItem(suspiciousMenu_, "Open2", "Open File Location");
  QAction* copyPath = qt::AddCopyItem(suspiciousMenu_, "CopyPath2", suspiciousList_);

  connect(suspiciousMenu_, &QMenu::aboutToShow, this, &SuspiciousFilesPage::OnMenuAboutToShow);
  for (int engine = 1; engine <= kSearchEngines; ++engine) {
    // With engine counted from 1, the second item, at index 1, searches with engine 2.
    connect(suspiciousSearchItems_.at(static_cast<std::size_t>(engine - 1)), &QAction::triggered, this,
            [this, engine] { SearchSuspicious(engine); });
  }
  connect(openLocation_, &QAction::triggered, this, &SuspiciousFilesPage::OnOpenFileLocation);
  connect(copyPath, &QAction::triggered, this, &SuspiciousFilesPage::OnCopyPath);
}

// Submitting and opening need files on this machine. "Clear All" stays usable because it changes
// only the list and the job state.
void SuspiciousFilesPage::ShowResultsOfImage(bool ofImage) {
  ofImage_ = ofImage;
  submitButton_->setEnabled(!ofImage);
  openLocation_->setEnabled(!ofImage);
}

// Leaves the job state's results alone, unlike OnClearAllClicked, which withdraws them too.
void SuspiciousFilesPage::Clear() {
  suspiciousRows_->Clear();
}

void SuspiciousFilesPage::AppendSuspicious(const std::vector<std::string>& paths) {
  std::vector<ResultListModel::Row> rows;
  rows.reserve(paths.size());
  for (const std::string& path : paths) {
    // No identity is given, as a threat's row has for its removal: this page works with the path
    // and the row number alone.
    rows.push_back({true, {QString::fromStdString(path)}});
  }
  suspiciousRows_->AppendRows(std::move(rows));
}

// Replaces the "..." the constructor put there. Nothing on the page sets it back, so the notice
// stays through a later Clear.
void SuspiciousFilesPage::ShowNotice() {
  notice_->setText(kNoticeText);
}

void SuspiciousFilesPage::OnSubmitSampleClicked() {
  if (ofImage_) {
    return;  // the files lie on the image, not on this machine's drives
  }
  // Every row, its check box set or not.
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(suspiciousRows_->rowCount()));
  // An empty list is not stopped here: the write still runs with no paths, and its result decides
  // whether the submitter starts.
  for (int row = 0; row < suspiciousRows_->rowCount(); ++row) {
    paths.push_back(suspiciousRows_->Text(row, 0).toStdString());
  }
  // The paths are moved into the call and must not be read after it. The mode and the digests are
  // taken at the click, so they match the moment of the submit.
  const common::Result<SampleHandOff> written = WriteSubmitSampleFiles(
      context_.programDir, std::move(paths), quickScanChosen_(), context_.state().ExaminedDigests());
  if (!written) {
    // The submitter would upload a list that is not the one the user sees.
    qt::ShowError(window(), QString::fromStdString(written.Failure().text));
    return;
  }
  const SampleHandOff& handOff = *written;
  // Entries left out are told to the user but do not end the hand-off; the submitter can still
  // start with the rest.
  if (!handOff.leftOut.empty()) {
    qt::ShowError(window(), QString::fromStdString(common::LeftOutText(handOff.leftOut)));
  }
  // Started only once the files are written, because the start is given no paths, just the
  // directory and an argument.
  if (handOff.startSubmitter) {
    if (const auto refusal = StartSubmitter(context_.programDir, kSubmitSampleArgument)) {
      qt::ShowError(window(), QString::fromStdString(*refusal));
    }
  }
}

void SuspiciousFilesPage::OnClearAllClicked() {
  // The rows' results are withdrawn with them; while the scan runs, its next take hands them out again.
  for (int row = suspiciousRows_->rowCount() - 1; row >= 0; --row) {
    // Goes from the last row to the first, so a withdrawal that closes its gap cannot shift the
    // ones still to come. With three rows the order is 2, 1, 0; going upwards, row 1 would by then
    // name the former row 2.
    context_.state().WithdrawSuspicious(static_cast<std::size_t>(row));
  }
  // Comes after the loop, which takes its count from these rows; emptied first, the list would
  // leave every result in the job state.
  suspiciousRows_->Clear();
}

void SuspiciousFilesPage::OnMenuAboutToShow() {
  // Reads the search list anew at each opening and replaces the built-in captions.
  ReplaceCaptions(suspiciousSearchItems_, SearchCaptions(context_.databases.searchLines));
}

std::optional<QString> SuspiciousFilesPage::SelectedSuspiciousPath() const {
  const std::optional<int> row = qt::SelectedRow(suspiciousList_);
  // Gives the stored text, which the search and the folder action need; OnCopyPath takes the shown
  // text instead.
  return row ? std::optional(suspiciousRows_->Text(*row, 0)) : std::nullopt;
}

void SuspiciousFilesPage::OnCopyPath() {
  if (const std::optional<int> row = qt::SelectedRow(suspiciousList_)) {
    QGuiApplication::clipboard()->setText(suspiciousRows_->ShownText(*row, 0));
  }
}

void SuspiciousFilesPage::SearchSuspicious(int engine) {
  // Without a selected row nothing is opened and no message appears.
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    OpenSearch(context_.databases.searchLines, engine, *path);
  }
}

void SuspiciousFilesPage::OnOpenFileLocation() {
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    // The drive map goes along because the listed path is in Windows form and has to be found on
    // this machine.
    ShowFileLocation(context_.drives, *path, this);
  }
}

}  // namespace pexa::scanner
