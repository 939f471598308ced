#include "common/qt/link_label.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace pexa::qt {
namespace {

constexpr const char* kLinkProperty = "link";

// What a screen reader learns of a link: the role of a link, its text as its name, and the action that
// follows it (as Enter does).
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  [[nodiscard]] QString text(QAccessible::Text kind) const override {
    QString given = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && given.isEmpty()) {
      return qobject_cast<const QLabel*>(widget())->text();
    }
    return given;
  }

  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }

  [[nodiscard]] QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // The link's owner follows it on the key that follows a focused link.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget(), &press);
  }
};

QAccessibleInterface* LinkInterface(const QString& className, QObject* object) {
  auto* label = qobject_cast<QLabel*>(object);
  if (className == QLatin1String("QLabel") && label != nullptr && label->property(kLinkProperty).toBool()) {
    return new LinkAccessible(label);  // Qt's accessibility cache owns it
  }
  return nullptr;
}

}  // namespace

void MakeLink(QLabel& label, QObject& filter) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(LinkInterface);
    return true;
  }();
  static_cast<void>(factoryInstalled);
  label.setCursor(Qt::PointingHandCursor);
  label.setFocusPolicy(Qt::StrongFocus);
  // The focus shows as the browser's does on a link: a dotted frame around the text.
  label.setProperty(kLinkProperty, true);
  // A label is made known to screen readers as text as soon as it is made, where one listens: that
  // interface goes, and the next one asked for is the link's.
  QAccessibleInterface* known = QAccessible::queryAccessibleInterface(&label);
  if (known != nullptr && known->role() != QAccessible::Link) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
  }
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
