/*
 * Replaces Qt's accessible interface for chosen containers with one that filters their children.
 * ExposeShownPartsOnly marks a container with a dynamic property; when Qt later asks for the
 * container's interface, the factory looks for that mark and answers with a ShownParts. Qt keeps
 * the interface it has made for an object, so a mark set afterwards changes nothing.
 */
#include "scanner/window/accessible_shown_parts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace pexa::scanner {
namespace {

constexpr const char* kShownPartsOnly = "pexaShownPartsOnly";

class ShownParts : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;

  // The count, the lookup by index and the reverse lookup each build Parts() afresh, so they use
  // the same numbering; indexes shift when a part is hidden or shown.
  [[nodiscard]] int childCount() const override { return static_cast<int>(Parts().size()); }

  [[nodiscard]] QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> parts = Parts();
    return index >= 0 && index < parts.size() ? QAccessible::queryAccessibleInterface(parts.at(index))
                                              : nullptr;
  }

  [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr || !child->object()->isWidgetType()) {
      return -1;
    }
    // A child widget that Parts() leaves out is not found, which gives -1 as well.
    return static_cast<int>(Parts().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  // The child widgets any container lists (no windows, menus or focus frames of its own), less those
  // hidden on their own: a child that would not show with its container.
  [[nodiscard]] QList<QWidget*> Parts() const {
    QList<QWidget*> parts;
    for (QObject* child : widget()->children()) {
      auto* part = qobject_cast<QWidget*>(child);
      // isVisibleTo() asks whether the part would show if the container did. With isVisible() a
      // container that is not on screen yet would seem to have no children.
      if (part != nullptr && !part->isWindow() && qobject_cast<QMenu*>(part) == nullptr &&
          qobject_cast<QFocusFrame*>(part) == nullptr && part->isVisibleTo(widget())) {
        parts.append(part);
      }
    }
    return parts;
  }
};

QAccessibleInterface* ShownPartsFactory(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Qt asks the factory about other objects too; null passes the object on, so unmarked widgets
  // keep their usual interface.
  if (widget == nullptr || !widget->property(kShownPartsOnly).toBool()) {
    return nullptr;
  }
  return new ShownParts(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client);
}

}  // namespace

void ExposeShownPartsOnly(QWidget& container) {
  // The static's initialiser runs once, so the factory is installed once however many containers
  // are marked.
  static const bool installed = [] {
    QAccessible::installFactory(&ShownPartsFactory);
    return true;
  }();
  static_cast<void>(installed);
  container.setProperty(kShownPartsOnly, true);
}

}  // namespace pexa::scanner
