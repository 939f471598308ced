#pragma once
// Names in the windows' lists and labels. A file name may hold a line break or another control
// character; shown as it is, a list would cut it at the break or show two lines where there is one. Such
// a name is shown escaped (common/escaped_field.h), and an item keeps the name itself for whoever reads
// the list.

#include <QString>
#include <string>

class QListWidget;
class QListWidgetItem;

namespace pexa::qt {

// The text a window shows for `name`.
QString ShownName(const std::string& name);

// A new item at the end of `list` that shows `name` and keeps it (ItemName).
QListWidgetItem* AppendNameItem(QListWidget& list, const std::string& name);

// The name an item of AppendNameItem keeps.
std::string ItemName(const QListWidgetItem& item);

}  // namespace pexa::qt
