#pragma once
// A large button drawn by two pictures that carry its caption: one at rest, one under the mouse.

#include <QAbstractButton>
#include <QPixmap>

namespace pexa::console {

class PictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  // `caption` is what the pictures say, kept as the button's text for accessibility and tests.
  PictureButton(const QString& caption, QPixmap normal, QPixmap hover, QWidget* parent);

  [[nodiscard]] QSize sizeHint() const override { return normal_.deviceIndependentSize().toSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap normal_;
  QPixmap hover_;
  bool hovered_ = false;
};

}  // namespace pexa::console
