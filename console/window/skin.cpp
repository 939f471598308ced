#include "console/window/skin.h"

#include <QApplication>
#include <QFile>

#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/product_palette.h"
#include "console/window/console_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(console_window);
}

namespace pexa::console {
namespace {

QString ReadSheet(const QString& resource) {
  QFile sheet(resource);
  return sheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(sheet.readAll()) : QString();
}

}  // namespace

void ApplySkin(QApplication& application) {
  qt::ApplyProductPalette(application);
  qt::ScaleLayoutFor(QApplication::font(), {kClientWidth, kClientHeight}, qt::PrimaryScreenArea());
  RegisterResources();
  application.setStyleSheet(
      qt::ScaledSheet(ReadSheet(":/pexa/console/product.qss") + ReadSheet(":/pexa/console/console.qss")));
  application.setWindowIcon(ApplicationIcon());
}

QIcon ApplicationIcon() {
  RegisterResources();
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(qt::RenderSvg(":/pexa/console/app-icon.svg", {size, size}, 1.0));
  }
  return icon;
}

QPixmap Picture(const QString& name, QSize size) {
  RegisterResources();
  const qreal scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
  return qt::RenderSvg(":/pexa/console/" + name, qt::Scaled(size), scale);
}

QPixmap LogoPicture() {
  return Picture("logo.svg", {241, 55});
}

QIcon TabIcon(const QString& name) {
  return QIcon(Picture(name, {16, 16}));
}

}  // namespace pexa::console
