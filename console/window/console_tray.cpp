/*
 * Puts an icon with a context menu in the system tray and turns what the user picks there into
 * signals. The constructor builds the whole menu once and wires it, but the icon stays unseen
 * until Show is called. Balloons go out through that same icon, so Show has to come before
 * ShowBalloon.
 */
#include "console/window/console_tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "console/window/console_window.h"

namespace pexa::console {

ConsoleTray::ConsoleTray(const QString& siteName, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
  menu_->setObjectName("PopupMenu1");
  // Each action's triggered signal is chained straight to one of this object's signals, so two
  // items may share one, as N7 and N1 do.
  const auto item = [this](const char* name, const QString& caption, void (ConsoleTray::*signal)()) {
    // No automatic accelerators: "&" in a caption is shown as it is.
    QAction* action = menu_->addAction(QString(caption).replace('&', "&&"));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, signal);
  };
  const auto separator = [this](const char* name) { menu_->addSeparator()->setObjectName(name); };
  const QString open = QString("Open ") + kProductName;
  item("N7", open, &ConsoleTray::OpenRequested);
  separator("N6");
  item("QuickScan2", "Quick Scan", &ConsoleTray::QuickScanRequested);
  item("FullScan1", "Full Scan", &ConsoleTray::FullScanRequested);
  item("QuickScan1", "Cunstom Scan", &ConsoleTray::CustomScanRequested);
  separator("N5");
  item("SubmitSample1", "Submit Sample", &ConsoleTray::SubmitSampleRequested);
  item("CheckforUpdates1", "Update Manager", &ConsoleTray::UpdateManagerRequested);
  separator("N8");
  item("N9", "Visit " + siteName, &ConsoleTray::VisitRequested);
  separator("N4");
  item("N3", "Exit", &ConsoleTray::ExitRequested);
  separator("N2");
  item("N1", open, &ConsoleTray::OpenRequested);

  icon_->setObjectName("TrayIcon1");
  icon_->setToolTip(kApplicationTitle);
  // The icon does not take ownership of the menu, so menu_ keeps it alive.
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The right button opens the menu (the tray does that itself); the others bring the window back.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
      emit IconClicked();
    }
  });
}

// Defined here because unique_ptr needs the complete QMenu to delete it, and the header only
// forward-declares that class.
ConsoleTray::~ConsoleTray() = default;

void ConsoleTray::Show() {
  // No icon of its own: the application's.
  icon_->setIcon(QApplication::windowIcon());
  icon_->show();
}

void ConsoleTray::Hide() {
  icon_->hide();
}

bool ConsoleTray::IsVisible() const {
  return icon_->isVisible();
}

void ConsoleTray::ShowBalloon(int timeoutMs) {
  // Records the requested time, even if the desktop shows the balloon for longer or not at all.
  lastBalloonTimeout_ = timeoutMs;
  icon_->showMessage(QString(), kApplicationTitle, QSystemTrayIcon::Information, timeoutMs);
}

}  // namespace pexa::console
