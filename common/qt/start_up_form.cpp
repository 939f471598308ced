#include "common/qt/start_up_form.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>

#include "common/qt/placed_widgets.h"

namespace pexa::qt {

bool StartUpForm::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return handled;
}

void StartUpForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!activated_) {
    CenterOnScreen(*this);
  }
  QTimer::singleShot(0, this, &StartUpForm::FormActivate);
}

void StartUpForm::FormActivate() {
  if (activated_) {
    return;
  }
  activated_ = true;
  // Queued: the events already waiting (the first paint among them) are handled first.
  QMetaObject::invokeMethod(this, &StartUpForm::FirstActivation, Qt::QueuedConnection);
}

}  // namespace pexa::qt
