#include "common/qt/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <optional>

namespace pexa::qt {
namespace {

// The controls that show no caption of their own.
bool Uncaptioned(const QWidget& control) {
  return qobject_cast<const QAbstractItemView*>(&control) != nullptr ||
         qobject_cast<const QLineEdit*>(&control) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(&control) != nullptr ||
         qobject_cast<const QTextEdit*>(&control) != nullptr ||
         qobject_cast<const QComboBox*>(&control) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(&control) != nullptr ||
         qobject_cast<const QProgressBar*>(&control) != nullptr;
}

// A caption's text as a name: without the colon that ends it on the screen.
QString AsName(QString text) {
  text = text.simplified();
  while (text.endsWith(':')) {
    text.chop(1);
    text = text.trimmed();
  }
  return text;
}

// What a sibling says, if it is something a user reads: a label's text (no link, no picture) or a
// check box's caption.
std::optional<QString> Caption(const QWidget& sibling) {
  if (const auto* label = qobject_cast<const QLabel*>(&sibling);
      label != nullptr && !label->property("link").toBool() && !AsName(label->text()).isEmpty()) {
    return AsName(label->text());
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&sibling);
      button != nullptr && button->isCheckable() && !button->text().isEmpty()) {
    return AsName(button->text());
  }
  return std::nullopt;
}

bool SameLine(const QRect& a, const QRect& b) {
  return a.top() < b.bottom() && b.top() < a.bottom();
}

struct Found {
  QString text;
  QWidget* sibling = nullptr;
};

// The nearest caption left of `control` on its line; else the nearest one right above it.
std::optional<Found> CaptionBeside(const QWidget& control) {
  std::optional<Found> left;
  std::optional<Found> above;
  int leftGap = 0;
  int aboveGap = 0;
  const QRect place = control.geometry();
  for (QWidget* sibling : control.parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const std::optional<QString> text =
        sibling == &control || sibling->isHidden() ? std::nullopt : Caption(*sibling);
    if (!text) {
      continue;
    }
    const QRect other = sibling->geometry();
    if (SameLine(place, other) && other.right() <= place.left()) {
      const int gap = place.left() - other.right();
      if (!left || gap < leftGap) {
        left = Found{*text, sibling};
        leftGap = gap;
      }
    } else if (other.bottom() <= place.top() && other.left() < place.right() &&
               place.left() < other.right()) {
      const int gap = place.top() - other.bottom();
      if (gap <= other.height() * 2 && (!above || gap < aboveGap)) {
        above = Found{*text, sibling};
        aboveGap = gap;
      }
    }
  }
  return left ? left : above;
}

// The title of the page or box `control` lies on.
QString Surroundings(const QWidget& control) {
  for (const QWidget* up = control.parentWidget(); up != nullptr && !up->isWindow();
       up = up->parentWidget()) {
    if (const auto* box = qobject_cast<const QGroupBox*>(up); box != nullptr && !box->title().isEmpty()) {
      return box->title();
    }
    const QWidget* stack = up->parentWidget();
    if (qobject_cast<const QStackedWidget*>(stack) != nullptr) {
      if (const auto* pages = qobject_cast<const QTabWidget*>(stack->parentWidget())) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): indexOf only compares the pointer
        return pages->tabText(pages->indexOf(const_cast<QWidget*>(up)));
      }
    }
  }
  return {};
}

}  // namespace

void NameForScreenReaders(QWidget& window) {
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->accessibleName().isEmpty() || !Uncaptioned(*control) || control->objectName().isEmpty() ||
        control->objectName().startsWith("qt_") || control->window() != &window) {
      continue;
    }
    if (const std::optional<Found> caption = CaptionBeside(*control)) {
      control->setAccessibleName(caption->text);
      if (auto* label = qobject_cast<QLabel*>(caption->sibling)) {
        label->setBuddy(control);
      }
    } else if (const QString around = Surroundings(*control); !around.isEmpty()) {
      control->setAccessibleName(around);
    }
  }
}

}  // namespace pexa::qt
