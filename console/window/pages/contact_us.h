#pragma once
// The "Contact Us" page: a work area that the vendor's contact page fills (the frame places the web
// panel there, as it places each page's side panel).

#include <QWidget>

class QGroupBox;

namespace pexa::console {

class ContactUsPage : public QWidget {
  Q_OBJECT

 public:
  explicit ContactUsPage(QWidget* parent = nullptr);

  // Where the contact page's web panel goes.
  [[nodiscard]] QWidget* PanelPlace() const;

 private:
  QGroupBox* panelBox_ = nullptr;
};

}  // namespace pexa::console
