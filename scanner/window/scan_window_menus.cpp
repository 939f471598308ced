// The context menus of the two result lists: a web search for the selected row's file with one of the
// search list's four engines, the file shown in the file manager, and (threats only) the false-positive
// report. The menus never disable an item; an action that cannot be done does nothing.

#include <QAction>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include "scanner/window/result_actions.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {
namespace {

// The captions the menus have until the search list gives them others.
constexpr std::array<const char*, kSearchEngines> kThreatSearchCaptions{
    "Search on Google", "Search on bing.com", "Search on duckduckgo.com", "Search on yahoo.com"};
// The place in either array fixes the engine: index 0 is engine 1 and index 3 is engine 4, so both
// lists must keep the same order.
constexpr std::array<const char*, kSearchEngines> kSuspiciousSearchCaptions{"Google", "bing.com",
                                                                            "duckduckgo.com", "yahoo.com"};

// The menu owns the action it creates, so the returned pointer is good for as long as the menu
// lives and must not be deleted by the caller.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

// Qt's selectedRows() counts a row only when all its columns are selected, so this relies on the
// view selecting whole rows. The number refers to the view's own model, and callers use it
// directly as an index into their row model.
std::optional<int> SelectedRow(const QTableView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return std::nullopt;
  }
  return rows.constFirst().row();
}

// Fewer captions than items leave the remaining items with the text they had; an empty list
// changes nothing. More than kSearchEngines captions would make at() throw std::out_of_range.
void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions) {
  for (qsizetype i = 0; i < captions.size(); ++i) {
    items.at(static_cast<std::size_t>(i))->setText(captions.at(i));
  }
}

}  // namespace

// Both popup menus must exist before this runs, and it must run once: a second call would append
// every item again and connect the popup handlers twice.
void TForm1::BuildMenus() {
  threatSearchItems_ = {AddItem(PopupMenu1, "ifListView1ItemsCount0then1", kThreatSearchCaptions[0]),
                        AddItem(PopupMenu1, "SearchEngine2", kThreatSearchCaptions[1]),
                        AddItem(PopupMenu1, "SearchEngine3", kThreatSearchCaptions[2]),
                        AddItem(PopupMenu1, "SearchEngine4", kThreatSearchCaptions[3])};
  PopupMenu1->addSeparator();
  QAction* reportFalsePositive = AddItem(PopupMenu1, "ReportFalsePositive1", "Report False Positive");
  PopupMenu1->addSeparator();
  QAction* open1 = AddItem(PopupMenu1, "Open1", "Open File Location");

  suspiciousSearchItems_ = {AddItem(PopupMenu2, "N11", kSuspiciousSearchCaptions[0]),
                            AddItem(PopupMenu2, "N21", kSuspiciousSearchCaptions[1]),
                            AddItem(PopupMenu2, "N31", kSuspiciousSearchCaptions[2]),
                            AddItem(PopupMenu2, "N41", kSuspiciousSearchCaptions[3])};
  PopupMenu2->addSeparator();
  QAction* open2 = AddItem(PopupMenu2, "Open2", "Open File Location");

  // aboutToShow is emitted just before the menu appears, so new captions are in place by the time
  // the user sees it.
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
  connect(PopupMenu2, &QMenu::aboutToShow, this, &TForm1::PopupMenu2Popup);
  connect(threatSearchItems_[0], &QAction::triggered, this, &TForm1::ifListView1ItemsCount0then1Click);
  // Engines count from 1 and items from 0, so engine 2 belongs to item 1. The lambda copies the
  // number because the loop variable is gone when the click comes.
  for (int engine = 2; engine <= kSearchEngines; ++engine) {
    connect(threatSearchItems_.at(static_cast<std::size_t>(engine - 1)), &QAction::triggered, this,
            [this, engine] { SearchThreat(engine); });
  }
  connect(reportFalsePositive, &QAction::triggered, this, &TForm1::ReportFalsePositive1Click);
  connect(open1, &QAction::triggered, this, &TForm1::Open1Click);
  connect(suspiciousSearchItems_[0], &QAction::triggered, this, &TForm1::N11Click);
  connect(suspiciousSearchItems_[1], &QAction::triggered, this, &TForm1::N21Click);
  connect(suspiciousSearchItems_[2], &QAction::triggered, this, &TForm1::N31Click);
  connect(suspiciousSearchItems_[3], &QAction::triggered, this, &TForm1::N41Click);
  connect(open2, &QAction::triggered, this, &TForm1::Open2Click);
}

void TForm1::PopupMenu1Popup() {
  ReplaceCaptions(threatSearchItems_, SearchCaptions(databases_.lib70));
}

void TForm1::PopupMenu2Popup() {
  ReplaceCaptions(suspiciousSearchItems_, SearchCaptions(databases_.lib70));
}

// The threat list has the path in column 1, while the suspicious list has it in column 0.
std::optional<QString> TForm1::SelectedThreatPath() const {
  const std::optional<int> row = SelectedRow(ListView1);
  return row ? std::optional(threatRows_->Text(*row, 1)) : std::nullopt;
}

std::optional<QString> TForm1::SelectedSuspiciousPath() const {
  const std::optional<int> row = SelectedRow(ListView_sfile_1);
  return row ? std::optional(suspiciousRows_->Text(*row, 0)) : std::nullopt;
}

// Without an address for this engine and path, no browser is opened.
void TForm1::Search(const QString& path, int engine) {
  if (const std::optional<QUrl> address = SearchAddress(databases_.lib70, engine, path)) {
    QDesktopServices::openUrl(*address);
  }
}

// The selection is read at the click, not when the menu opened.
void TForm1::SearchThreat(int engine) {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    Search(*path, engine);
  }
}

void TForm1::SearchSuspicious(int engine) {
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    Search(*path, engine);
  }
}

void TForm1::ifListView1ItemsCount0then1Click() {
  SearchThreat(1);
}

// The number each of these four slots passes is its item's index in suspiciousSearchItems_ plus
// one: item 0 leads here with 1, item 3 to N41Click with 4.
void TForm1::N11Click() {
  SearchSuspicious(1);
}

void TForm1::N21Click() {
  SearchSuspicious(2);
}

void TForm1::N31Click() {
  SearchSuspicious(3);
}

void TForm1::N41Click() {
  SearchSuspicious(4);
}

// Takes the path as the list shows it; the drive map turns it into the native one the file manager
// needs.
void TForm1::OpenFileLocation(const QString& path) {
  if (path.isEmpty()) {
    return;
  }
  // A path on no mapped drive has no folder on this machine to show.
  if (const auto native = drives_.ToNative(path.toStdString())) {
    ShowInFileManager(QDBusConnection::sessionBus(), *native, this);
  }
}

void TForm1::Open1Click() {
  if (const std::optional<QString> path = SelectedThreatPath()) {
    OpenFileLocation(*path);
  }
}

void TForm1::Open2Click() {
  if (const std::optional<QString> path = SelectedSuspiciousPath()) {
    OpenFileLocation(*path);
  }
}

}  // namespace pexa::scanner
