/*
 * Equips item views with header sorting, middle elision and a context menu. SortByColumn slips a
 * proxy between the view and its model, after which view rows and model rows may differ;
 * SelectedRow undoes that mapping and also works on a view without the proxy. The view needs its
 * model before SortByColumn is called, and since setModel brings a new selection model,
 * connections to the selection belong after it.
 */
#include "common/qt/path_list_view.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <string>

#include "common/control_character.h"
#include "common/escaped_field.h"

namespace pexa::qt {
namespace {

// A view's own elide mode applies to all its columns; a delegate can be given to just one.
class MiddleElision : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

void SortByColumn(QTableView* view) {
  auto* sorted = new QSortFilterProxyModel(view);
  sorted->setSourceModel(view->model());
  sorted->setSortCaseSensitivity(Qt::CaseInsensitive);  // as Windows compares names
  view->setModel(sorted);
  QHeaderView* header = view->horizontalHeader();
  header->setSortIndicatorClearable(true);
  // Must precede setSortingEnabled, which sorts at once by the header's current section; -1 stands
  // for no column.
  header->setSortIndicator(-1, Qt::AscendingOrder);  // the order they came, until the user picks another
  view->setSortingEnabled(true);
}

void ElideInTheMiddle(QAbstractItemView* view, int column) {
  view->setItemDelegateForColumn(column, new MiddleElision(view));
}

std::optional<int> SelectedRow(const QTableView* view) {
  // selectedRows lists only rows selected across all their columns, so a lone cell in a wider
  // table counts as no selection.
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    return std::nullopt;
  }
  const QModelIndex selected = rows.constFirst();
  if (const auto* sorted = qobject_cast<const QSortFilterProxyModel*>(view->model())) {
    // If model row 2 is sorted to the top, the view reports row 0 and this returns 2.
    return sorted->mapToSource(selected).row();
  }
  return selected.row();
}

QString ShownText(const QString& text) {
  const std::string name = text.toStdString();
  return common::HasControlCharacter(name) ? QString::fromStdString(common::EscapedField(name)) : text;
}

void ShowMenu(QMenu* menu, QAbstractItemView* view, const QPoint& at) {
  if (!menu->isEmpty()) {
    // popup returns without waiting for a choice, so the menu has to outlive this call.
    menu->popup(view->viewport()->mapToGlobal(at));
  }
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

QAction* AddCopyItem(QMenu* menu, const char* name, QAbstractItemView* view) {
  QAction* item = AddItem(menu, name, "Copy Path");
  item->setShortcut(QKeySequence::Copy);
  item->setShortcutContext(Qt::WidgetShortcut);
  // A widget shortcut answers only on a focused widget that holds the action; being in the menu
  // alone would not bring the key to the view.
  view->addAction(item);
  return item;
}

}  // namespace pexa::qt
