#include "scanner/window/skin.h"

#include <QApplication>

#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/product_skin.h"
#include "scanner/window/scan_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(scanner_window);
}

namespace pexa::scanner {

void ApplySkin(QApplication& application) {
  qt::ApplyProductSkin(application, {kClientWidth, kClientHeight}, {qt::kProductSheet});
}

QIcon ApplicationIcon() {
  return qt::ProductIcon();
}

namespace {

QPixmap Picture(const char* resource) {
  RegisterResources();
  const qreal scale = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
  return qt::RenderSvg(resource, qt::Scaled(QSize(60, 60)), scale);
}

}  // namespace

QPixmap ScannerPicture() {
  return Picture(":/pexa/scanner/scanner-picture.svg");
}

QPixmap IncompletePicture() {
  return Picture(":/pexa/scanner/scanner-picture-incomplete.svg");
}

}  // namespace pexa::scanner
