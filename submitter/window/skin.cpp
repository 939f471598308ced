#include "submitter/window/skin.h"

#include <QApplication>

#include "common/qt/product_skin.h"
#include "submitter/window/submit_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(submitter_window);
}

namespace pexa::submitter {

void ApplySkin(QApplication& application) {
  RegisterResources();
  qt::ApplyProductSkin(application, {kClientWidth, kClientHeight}, {":/pexa/submitter/skin.qss"});
}

}  // namespace pexa::submitter
