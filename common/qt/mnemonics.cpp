#include "common/qt/mnemonics.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QMap>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace pexa::qt {
namespace {

// The page of a page control that `control` lies on, or nullptr for a control outside every page.
const QWidget* PageOf(const QWidget& control, const QWidget& window) {
  for (const QWidget* up = &control; up != nullptr && up != &window; up = up->parentWidget()) {
    const QWidget* stack = up->parentWidget();
    if (qobject_cast<const QStackedWidget*>(stack) != nullptr &&
        qobject_cast<const QTabWidget*>(stack->parentWidget()) != nullptr) {
      return up;
    }
  }
  return nullptr;
}

// The first letter or digit of `caption` not in `taken`, preferring the first letters of its words.
QChar FreeLetter(const QString& caption, const QString& taken) {
  const auto free = [&taken](QChar c) {
    return c.isLetterOrNumber() && c.unicode() < 128 && !taken.contains(c.toUpper());
  };
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if ((i == 0 || caption[i - 1] == ' ') && free(caption[i])) {
      return caption[i].toUpper();
    }
  }
  for (const QChar c : caption) {
    if (free(c)) {
      return c.toUpper();
    }
  }
  return {};
}

void Bind(QAbstractButton& button, QChar letter) {
  const QKeySequence keys(QString("Alt+") + letter);
  // A shortcut of the button itself: only a shown, enabled button answers it.
  auto* shortcut = new QShortcut(keys, &button);  // owned by the button, as Qt does
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, &button, [&button] {
    button.setFocus(Qt::ShortcutFocusReason);
    button.animateClick();
  });
  const QString named = keys.toString(QKeySequence::NativeText);
  if (button.toolTip().isEmpty()) {
    button.setToolTip(named);
  }
  button.setAccessibleDescription(named);
}

}  // namespace

void GiveMnemonics(QWidget& window) {
  QMap<const QWidget*, QList<QAbstractButton*>> byPage;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->text().isEmpty() && button->window() == &window) {
      byPage[PageOf(*button, window)].append(button);
    }
  }
  // The controls outside the pages are always there: their letters are taken on every page.
  QString shared;
  for (QAbstractButton* button : byPage.value(nullptr)) {
    if (const QChar letter = FreeLetter(button->text(), shared); !letter.isNull()) {
      shared += letter;
      Bind(*button, letter);
    }
  }
  for (auto page = byPage.cbegin(); page != byPage.cend(); ++page) {
    if (page.key() == nullptr) {
      continue;
    }
    QString taken = shared;
    for (QAbstractButton* button : page.value()) {
      if (const QChar letter = FreeLetter(button->text(), taken); !letter.isNull()) {
        taken += letter;
        Bind(*button, letter);
      }
    }
  }
}

}  // namespace pexa::qt
