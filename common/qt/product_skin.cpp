#include "common/qt/product_skin.h"

#include <QApplication>
#include <QFile>

#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/product_palette.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(product);
}

namespace pexa::qt {
namespace {

QString ReadSheet(const QString& resource) {
  QFile sheet(resource);
  return sheet.open(QIODevice::ReadOnly) ? QString::fromUtf8(sheet.readAll()) : QString();
}

}  // namespace

void ApplyProductSkin(QApplication& application, QSize clientArea, std::initializer_list<QString> sheets) {
  ApplyProductPalette(application);
  ScaleLayoutFor(QApplication::font(), clientArea, PrimaryScreenArea());
  RegisterResources();
  QString sheet;
  for (const QString& resource : sheets) {
    sheet += ReadSheet(resource);
  }
  application.setStyleSheet(ScaledSheet(sheet));
  QApplication::setWindowIcon(ProductIcon());
}

QIcon ProductIcon() {
  RegisterResources();
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(RenderSvg(":/pexa/product/app-icon.svg", {size, size}, 1.0));
  }
  return icon;
}

}  // namespace pexa::qt
