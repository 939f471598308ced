#pragma once
// A report-style table of the console's pages: whole rows selected one at a time, nothing edited, no
// row numbers, fixed column captions and design widths.

#include <QRect>
#include <initializer_list>
#include <utility>

class QAbstractItemModel;
class QTableView;
class QTableWidget;
class QWidget;

namespace pexa::console {

QTableWidget* MakeReportView(QWidget* parent, const char* name, QRect geometry,
                             std::initializer_list<std::pair<const char*, int>> columns);

// The same over `model`, which gives the column captions; `widths` are the design's.
QTableView* MakeReportView(QWidget* parent, const char* name, QRect geometry, QAbstractItemModel* model,
                           std::initializer_list<int> widths);

}  // namespace pexa::console
