#include "common/qt/name_item.h"

#include <QListWidget>

#include "common/escaped_field.h"

namespace pexa::qt {
namespace {

// Where an item keeps its name; the item's text is what the list shows.
constexpr int kNameRole = Qt::UserRole + 100;

}  // namespace

QString ShownName(const std::string& name) {
  return QString::fromStdString(common::ShownName(name));
}

QListWidgetItem* AppendNameItem(QListWidget& list, const std::string& name) {
  auto* item = new QListWidgetItem(ShownName(name), &list);
  item->setData(kNameRole, QString::fromStdString(name));
  return item;
}

std::string ItemName(const QListWidgetItem& item) {
  return item.data(kNameRole).toString().toStdString();
}

}  // namespace pexa::qt
