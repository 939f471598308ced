#pragma once
// A report-style list of the scan window's pages: one row per finding, whole rows selected one at a
// time, nothing edited, fixed row heights and the design's column widths.

#include <QRect>
#include <initializer_list>

class QTableView;
class QWidget;

namespace pexa::scanner {

class ResultListModel;

QTableView* MakeListView(QWidget* parent, const char* name, QRect geometry, ResultListModel* model,
                         std::initializer_list<int> widths, bool gridLines);

}  // namespace pexa::scanner
