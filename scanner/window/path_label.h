#pragma once
// The current-path line: a path longer than the line is shown shortened in the middle, so both the
// drive and the file name stay readable; the text itself and the tool tip keep the whole path.

#include <QLabel>

namespace pexa::scanner {

class PathLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pexa::scanner
