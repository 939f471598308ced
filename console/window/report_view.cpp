/*
 * Builds tables in two forms, one that holds its own cells and one over a caller's model. Both set
 * up their columns first and then go through MakeReportStyle, so a change of style there reaches
 * both forms.
 */
#include "console/window/report_view.h"

#include <QHeaderView>
#include <QTableWidget>

#include "common/qt/placed_widgets.h"

namespace pexa::console {

namespace {

void MakeReportStyle(QTableView* view) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control, as in every list; the arrow keys move between the rows.
  view->setTabKeyNavigation(false);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(qt::Scaled(22));
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // With whole rows selected, every column's header would otherwise be highlighted.
  view->horizontalHeader()->setHighlightSections(false);
}

}  // namespace

QTableWidget* MakeReportView(QWidget* parent, const char* name, QRect geometry,
                             std::initializer_list<std::pair<const char*, int>> columns) {
  auto* view = qt::Make<QTableWidget>(parent, name, geometry);
  view->setColumnCount(static_cast<int>(columns.size()));
  int column = 0;
  for (const auto& [caption, width] : columns) {
    view->setHorizontalHeaderItem(column, new QTableWidgetItem(caption));
    // The increment stands in the last use of the column, so caption and width land on the same
    // one.
    view->setColumnWidth(column++, qt::Scaled(width));
  }
  MakeReportStyle(view);
  return view;
}

QTableView* MakeReportView(QWidget* parent, const char* name, QRect geometry, QAbstractItemModel* model,
                           std::initializer_list<int> widths) {
  auto* view = qt::Make<QTableView>(parent, name, geometry);
  // Set before the widths, since the view has no columns to size until then: {100, 250, 70} sizes
  // columns 0 to 2. The view does not take ownership of the model.
  view->setModel(model);
  int column = 0;
  for (const int width : widths) {
    view->setColumnWidth(column++, qt::Scaled(width));
  }
  MakeReportStyle(view);
  return view;
}

}  // namespace pexa::console
