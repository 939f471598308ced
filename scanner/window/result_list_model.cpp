/*
 * Keeps the rows of a flat table and serves them to Qt views, with an optional check box in the
 * first column. Views read through the index-based overrides, while other code uses row numbers
 * and the plain accessors. Each change to the rows is announced by the matching model signal, so
 * attached views stay in step. Stored texts remain as given; escaping happens only when a text is
 * read for showing.
 */
#include "scanner/window/result_list_model.h"

#include "common/qt/path_list_view.h"

namespace pexa::scanner {

ResultListModel::ResultListModel(QStringList captions, QObject* parent, CheckBoxes checkBoxes)
    : QAbstractTableModel(parent), captions_(std::move(captions)), checkBoxes_(checkBoxes) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has none; only the invisible root reports the real
  // count.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  const Row& row = rows_.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    // A row may hold fewer texts than there are captions; its missing cells show as empty.
    case Qt::ToolTipRole:
      // A name with a line break would show as its first line only, or as two: it is shown escaped.
      return index.column() < row.columns.size() ? qt::ShownText(row.columns.at(index.column())) : QString();
    case Qt::CheckStateRole:
      if (index.column() != 0 || checkBoxes_ == CheckBoxes::None) {
        return {};
      }
      return row.checked ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
      checkBoxes_ == CheckBoxes::None) {
    return false;
  }
  // Only a full check counts: a partially checked value is stored as unchecked.
  rows_.at(static_cast<std::size_t>(index.row())).checked = value.value<Qt::CheckState>() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0 && checkBoxes_ == CheckBoxes::PerRow) {
    flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < captions_.size()) {
    return captions_.at(section);
  }
  return {};
}

void ResultListModel::AppendRows(std::vector<Row> rows) {
  // An empty batch would announce a range ending before it starts. With 5 rows present, 3 new ones
  // are announced as 5 to 7.
  if (rows.empty()) {
    return;
  }
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  endInsertRows();
}

void ResultListModel::RemoveRow(int row) {
  // `row` must be an existing row, as neither the announcement nor the erase checks it. Later rows
  // move up by one, so a caller removing several should go from the last to the first.
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void ResultListModel::Clear() {
  if (rows_.empty()) {
    return;
  }
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void ResultListModel::SetAllChecked(bool checked) {
  for (Row& row : rows_) {
    row.checked = checked;
  }
  // One signal covers the whole first column, however many rows there are; an empty list has no
  // valid index to name.
  if (!rows_.empty()) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
  }
}

QString ResultListModel::Text(int row, int column) const {
  const QStringList& columns = rows_.at(static_cast<std::size_t>(row)).columns;
  return column < columns.size() ? columns.at(column) : QString();
}

QString ResultListModel::ShownText(int row, int column) const {
  return qt::ShownText(Text(row, column));
}

void ResultListModel::SetText(int row, int column, const QString& text) {
  QStringList& columns = rows_.at(static_cast<std::size_t>(row)).columns;
  // The row is padded up to the wanted column: one text and `column` 3 give four entries, with 1
  // and 2 empty.
  while (columns.size() <= column) {
    columns.append(QString());
  }
  columns[column] = text;
  emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

}  // namespace pexa::scanner
