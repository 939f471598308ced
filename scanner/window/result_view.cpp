#include "scanner/window/result_view.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include "common/qt/placed_widgets.h"
#include "scanner/window/result_list_model.h"

namespace pexa::scanner {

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
  // A long threat name keeps its family and kind ("Trojan.Field...") readable.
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

std::optional<int> SelectedRow(const QTableView* view) {
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return std::nullopt;
  }
  return rows.constFirst().row();
}

void ShowMenu(QMenu* menu, QTableView* view, const QPoint& at) {
  if (!menu->isEmpty()) {
    menu->popup(view->viewport()->mapToGlobal(at));
  }
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions) {
  for (qsizetype i = 0; i < captions.size(); ++i) {
    items.at(static_cast<std::size_t>(i))->setText(captions.at(i));
  }
}

}  // namespace pexa::scanner
