#pragma once
// The lists of the scan window's pages and their context menus. A list is report-style: one row per
// finding, whole rows selected one at a time, nothing edited, fixed row heights and the design's column
// widths. Sorting, the elided paths and "Copy Path" are the shared ones (common/qt/path_list_view.h);
// row numbers are always the model's.

#include <QRect>
#include <QString>
#include <array>
#include <initializer_list>

#include "scanner/window/result_actions.h"

class QAction;
class QTableView;
class QWidget;

namespace pexa::scanner {

class ResultListModel;

QTableView* MakeListView(QWidget* parent, const char* name, QRect geometry, ResultListModel* model,
                         std::initializer_list<int> widths, bool gridLines);

// Widens `column` to the texts it shows where they do not fit, the width taken from `from`, so that no
// column is pushed out of sight.
void FitColumn(QTableView* view, int column, int from);

// The search items take the captions the search list gives them, as many as it gives.
void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions);

}  // namespace pexa::scanner
