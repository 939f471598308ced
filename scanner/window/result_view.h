#pragma once
// The lists of the scan window's pages and their context menus. A list is report-style: one row per
// finding, whole rows selected one at a time, nothing edited, fixed row heights and the design's column
// widths.

#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <initializer_list>
#include <optional>

#include "scanner/window/result_actions.h"

class QAction;
class QMenu;
class QTableView;
class QWidget;

namespace pexa::scanner {

class ResultListModel;

QTableView* MakeListView(QWidget* parent, const char* name, QRect geometry, ResultListModel* model,
                         std::initializer_list<int> widths, bool gridLines);

// The row a list has selected; nothing without one.
std::optional<int> SelectedRow(const QTableView* view);

// A right click on `view` at `at` opens `menu` there, unless the menu has no items.
void ShowMenu(QMenu* menu, QTableView* view, const QPoint& at);

QAction* AddItem(QMenu* menu, const char* name, const QString& caption);

// The search items take the captions the search list gives them, as many as it gives.
void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions);

}  // namespace pexa::scanner
