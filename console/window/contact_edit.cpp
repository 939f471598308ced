#include "console/window/contact_edit.h"

#include <QTimer>

namespace pexa::console {
namespace {

constexpr const char* kHint = "@";

}  // namespace

ContactEdit::ContactEdit(QWidget* parent) : QLineEdit(kHint, parent) {
  setCursorPosition(0);
  connect(this, &QLineEdit::textChanged, this, [this] { hintUntouched_ = false; });
}

void ContactEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  SelectUntouchedHint();
  // A click that brought the focus places the cursor after this event: select again once it has.
  QTimer::singleShot(0, this, [this] {
    if (hasFocus()) {
      SelectUntouchedHint();
    }
  });
}

void ContactEdit::SelectUntouchedHint() {
  if (hintUntouched_) {
    // Selected backwards, so the cursor stands at the start.
    setSelection(static_cast<int>(text().size()), -static_cast<int>(text().size()));
  }
}

}  // namespace pexa::console
