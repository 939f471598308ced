#pragma once
// The contact e-mail box of the console's submission pages. It starts with "@" (the box is for an
// address), and a user who types into it means to replace that hint, not to write after it: the
// cursor stands before the "@", and entering the box selects it until the box's text first changes.

#include <QLineEdit>

namespace pexa::console {

class ContactEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit ContactEdit(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  void SelectUntouchedHint();

  bool hintUntouched_ = true;
};

}  // namespace pexa::console
