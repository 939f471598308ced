#pragma once
// The lists of the scan window's pages and their context menus. A list is report-style: one row per
// finding, whole rows selected one at a time, nothing edited, fixed row heights and the design's column
// widths. A result list may be sorted by the user; its model keeps the rows in the order they were
// found all the same, and row numbers are always the model's.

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

// A click on a column's header sorts the list by it, a second one the other way round, a third one puts
// the rows back in the order they were found. Sorted only as shown: the rows of the model stay put.
void SortByColumn(QTableView* view);

// The texts of `column` are shortened in the middle where they do not fit, so that both a path's drive
// and its file name stay in sight.
void ElideInTheMiddle(QTableView* view, int column);

// Widens `column` to the texts it shows where they do not fit, the width taken from `from`, so that no
// column is pushed out of sight.
void FitColumn(QTableView* view, int column, int from);

// The row of the list's model that the list has selected; nothing without one.
std::optional<int> SelectedRow(const QTableView* view);

// A right click on `view` at `at` opens `menu` there, unless the menu has no items.
void ShowMenu(QMenu* menu, QTableView* view, const QPoint& at);

QAction* AddItem(QMenu* menu, const char* name, const QString& caption);
// "Copy Path", also on the copy key (Ctrl+C) while `view` has the focus. A path is copied as the list
// shows it: a line break in a file's name would end the line where it is pasted.
QAction* AddCopyItem(QMenu* menu, const char* name, QTableView* view);

// The search items take the captions the search list gives them, as many as it gives.
void ReplaceCaptions(const std::array<QAction*, kSearchEngines>& items, const QStringList& captions);

}  // namespace pexa::scanner
