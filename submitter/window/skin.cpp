#include "submitter/window/skin.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "common/qt/layout_scale.h"
#include "common/qt/product_palette.h"
#include "submitter/window/submit_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(submitter_window);
}

namespace pexa::submitter {

void ApplySkin(QApplication& application) {
  qt::ApplyProductPalette(application);
  qt::ScaleLayoutFor(QApplication::font(), {kClientWidth, kClientHeight}, qt::PrimaryScreenArea());
  RegisterResources();
  QFile sheet(":/pexa/submitter/skin.qss");
  if (sheet.open(QIODevice::ReadOnly)) {
    application.setStyleSheet(qt::ScaledSheet(QString::fromUtf8(sheet.readAll())));
  }
  // QIcon draws the vector icon at every size a window manager asks for.
  application.setWindowIcon(QIcon(":/pexa/submitter/app-icon.svg"));
}

}  // namespace pexa::submitter
