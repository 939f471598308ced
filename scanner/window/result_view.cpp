#include "scanner/window/result_view.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

#include "common/qt/placed_widgets.h"
#include "scanner/window/result_list_model.h"

namespace pexa::scanner {
namespace {

// The narrowest a column gives up its width to another.
constexpr int kNarrowestColumn = 60;

}  // namespace

QTableView* MakeListView(QWidget* parent, const char* name, QRect geometry, ResultListModel* model,
                         std::initializer_list<int> widths, bool gridLines) {
  auto* view = qt::Make<QTableView>(parent, name, geometry);
  view->setModel(model);
  view->setShowGrid(gridLines);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control, as in every list; the arrow keys move between the rows.
  view->setTabKeyNavigation(false);
  view->setWordWrap(false);
  // A long threat name keeps its family and kind ("Trojan.Field...") readable; paths are elided in the
  // middle (qt::ElideInTheMiddle).
  view->setTextElideMode(Qt::ElideRight);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->verticalHeader()->hide();
  // Fixed row heights keep a list of many thousand rows as quick as a short one.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(qt::Scaled(22));
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setStretchLastSection(false);
  int column = 0;
  for (const int width : widths) {
    view->setColumnWidth(column++, qt::Scaled(width));
  }
  return view;
}

void FitColumn(QTableView* view, int column, int from) {
  const auto* items = static_cast<const QAbstractItemView*>(view);  // where the width asked for is public
  const int shortBy = items->sizeHintForColumn(column) - view->columnWidth(column);
  const int spare = view->columnWidth(from) - qt::Scaled(kNarrowestColumn);
  if (shortBy <= 0 || spare <= 0) {
    return;
  }
  const int moved = std::min(shortBy, spare);
  view->setColumnWidth(from, view->columnWidth(from) - moved);
  view->setColumnWidth(column, view->columnWidth(column) + moved);
}

void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions) {
  // Fewer captions than items leave the remaining items alone. More than kSearchEngines would make
  // at() throw, a limit SearchCaptions keeps.
  for (qsizetype i = 0; i < captions.size(); ++i) {
    items.at(static_cast<std::size_t>(i))->setText(captions.at(i));
  }
}

}  // namespace pexa::scanner
