#include "common/qt/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace pexa::qt {

void MakeLink(QLabel& label, QObject& filter) {
  label.setCursor(Qt::PointingHandCursor);
  label.setFocusPolicy(Qt::StrongFocus);
  // The focus shows as the browser's does on a link: a dotted frame around the text.
  label.setProperty("link", true);
  label.installEventFilter(&filter);
}

bool LinkFollowed(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonRelease:
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the type says which event it is
      return static_cast<const QMouseEvent&>(event).button() == Qt::LeftButton;
    case QEvent::KeyPress: {
      const auto& key =
          static_cast<const QKeyEvent&>(event);  // NOLINT(cppcoreguidelines-pro-type-static-cast-downcast)
      const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
      return plain &&
             (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space);
    }
    default:
      return false;
  }
}

}  // namespace pexa::qt
