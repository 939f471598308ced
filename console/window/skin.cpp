#include "console/window/skin.h"

#include <QApplication>

#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/product_skin.h"
#include "console/window/console_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(console_window);
}

namespace pexa::console {

void ApplySkin(QApplication& application) {
  RegisterResources();
  qt::ApplyProductSkin(application, {kClientWidth, kClientHeight},
                       {qt::kProductSheet, ":/pexa/console/console.qss"});
}

QIcon ApplicationIcon() {
  return qt::ProductIcon();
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
  return {Picture(name, {16, 16})};
}

}  // namespace pexa::console
