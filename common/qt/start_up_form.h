#pragma once
// A program's main window that does its start-up work (its command line) once, on its first activation:
// when it becomes the active window, or right after it is shown, since a window shown where no window
// manager runs may never become active and the work must not be lost. Later activations (after a message
// box or a dialog closes) do nothing. The window is centred on the screen when first shown.

#include <QWidget>

namespace pexa::qt {

class StartUpForm : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The start-up work; runs once, after the events already queued have been handled.
  virtual void FirstActivation() = 0;

  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormActivate();

  bool activated_ = false;
};

}  // namespace pexa::qt
