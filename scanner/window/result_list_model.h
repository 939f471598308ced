#pragma once
// The rows of a result list: a check box and a few text columns per row. Rows found in one progress
// tick are inserted as one batch, so thousands of findings cost one view update, not thousands.

#include <QAbstractTableModel>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/entry_beneath.h"

namespace pexa::scanner {

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct Row {
    Row(bool isChecked, QStringList texts, std::optional<platform::FileIdentity> fileIdentity = std::nullopt)
        : checked(isChecked), columns(std::move(texts)), identity(fileIdentity) {}

    bool checked = true;
    QStringList columns;  // one text per column, the first is the row's caption
    // The file the row stands for, as the scan found it; unknown for rows that name no such file.
    std::optional<platform::FileIdentity> identity;
  };

  // Whether each row shows a check box in its first column.
  enum class CheckBoxes { PerRow, None };

  explicit ResultListModel(QStringList captions, QObject* parent = nullptr,
                           CheckBoxes checkBoxes = CheckBoxes::PerRow);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void AppendRows(std::vector<Row> rows);
  void RemoveRow(int row);
  void Clear();
  void SetAllChecked(bool checked);

  [[nodiscard]] bool Checked(int row) const { return rows_.at(static_cast<std::size_t>(row)).checked; }
  // The text as it was given; a view shows a text holding a control character escaped.
  [[nodiscard]] QString Text(int row, int column) const;
  // The text as the view shows it, escaped where it holds a control character: what the user copies.
  [[nodiscard]] QString ShownText(int row, int column) const;
  [[nodiscard]] std::optional<platform::FileIdentity> Identity(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).identity;
  }
  void SetText(int row, int column, const QString& text);

 private:
  QStringList captions_;
  CheckBoxes checkBoxes_;
  std::vector<Row> rows_;
};

}  // namespace pexa::scanner
