#pragma once
// What the programs' lists of paths share: sorting by a column's header while the model keeps its rows
// in the order they came, paths shortened in the middle so that both the drive and the file name stay
// in sight, and a context menu whose "Copy Path" copies the selected path as the list shows it.

#include <QPoint>
#include <QString>
#include <optional>

class QAbstractItemView;
class QAction;
class QMenu;
class QTableView;

namespace pexa::qt {

// A click on a column's header sorts the list by it, a second one the other way round, a third one puts
// the rows back in the order they came. Sorted only as shown: the rows of the model stay put.
void SortByColumn(QTableView* view);

// The texts of `column` are shortened in the middle where they do not fit.
void ElideInTheMiddle(QAbstractItemView* view, int column);

// The row of the list's model that the list has selected (the model under the sorting); nothing
// without one.
std::optional<int> SelectedRow(const QTableView* view);

// `text` as a list shows it: escaped where it holds a control character, so that a line break in a
// file's name does not end the line where it is shown or pasted.
QString ShownText(const QString& text);

// A right click on `view` at `at` opens `menu` there, unless the menu has no items.
void ShowMenu(QMenu* menu, QAbstractItemView* view, const QPoint& at);

QAction* AddItem(QMenu* menu, const char* name, const QString& caption);
// "Copy Path", also on the copy key (Ctrl+C) while `view` has the focus.
QAction* AddCopyItem(QMenu* menu, const char* name, QAbstractItemView* view);

}  // namespace pexa::qt
