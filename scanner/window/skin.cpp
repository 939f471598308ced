#include "scanner/window/skin.h"

#include <QApplication>
#include <QFile>

#include "common/qt/layout_scale.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/product_palette.h"
#include "scanner/window/scan_window.h"

// Resources of a static library are registered by hand; the name is the .qrc file's. Outside every
// namespace, because the macro declares the registration function where it stands.
static void RegisterResources() {
  Q_INIT_RESOURCE(scanner_window);
}

namespace pexa::scanner {
namespace {

// The product's sheet gives check and radio buttons one text colour in every state, so a disabled one
// looked like one that can be clicked. The scanner's own addition until the product's sheet has it.
constexpr const char* kScannerRules = R"(
QRadioButton:disabled, QCheckBox:disabled {
  color: #8593A6;
}
)";

}  // namespace

void ApplySkin(QApplication& application) {
  qt::ApplyProductPalette(application);
  qt::ScaleLayoutFor(QApplication::font(), {kClientWidth, kClientHeight}, qt::PrimaryScreenArea());
  RegisterResources();
  QFile sheet(":/pexa/scanner/skin.qss");
  if (sheet.open(QIODevice::ReadOnly)) {
    application.setStyleSheet(qt::ScaledSheet(QString::fromUtf8(sheet.readAll()) + kScannerRules));
  }
  application.setWindowIcon(ApplicationIcon());
}

QIcon ApplicationIcon() {
  RegisterResources();
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(qt::RenderSvg(":/pexa/scanner/app-icon.svg", {size, size}));
  }
  return icon;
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
