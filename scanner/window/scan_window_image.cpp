// The scan window's side of a disk image: the image opened (a BitLocker partition's key asked for in a
// dialog), its drive map in the log, and its scans, each with a session of its own whose volumes are
// the image's file systems. The image is read only: its results offer no removal.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include "common/escaped_field.h"
#include "common/qt/error_box.h"
#include "common/qt/folder_picker.h"
#include "scanner/engine/image_coverage.h"
#include "scanner/window/bitlocker_key_dialog.h"
#include "scanner/window/pages/scan_controls.h"
#include "scanner/window/scan_window.h"

namespace pexa::scanner {
namespace {

QString Shown(const std::filesystem::path& file) {
  return QString::fromStdString(common::ShownName(file.string()));
}

}  // namespace

bool ScanWindow::OpenImage(const std::filesystem::path& file) {
  const QString name = Shown(file.filename());
  common::Result<ImageMedium> opened = OpenImageMedium(
      file, [this, &name](const std::string& partition) { return AskBitLockerKey(this, name, partition); });
  if (!opened) {
    qt::ShowError(this, QString("The disk image %1 cannot be scanned: %2")
                            .arg(Shown(file), QString::fromStdString(opened.Failure().text)));
    return false;
  }
  // The session of an earlier image reads that image until it has ended.
  if (active_ == imageSession_.get()) {
    active_ = session_.get();
  }
  imageSession_.reset();
  image_ = std::move(opened).Value();
  return true;
}

void ScanWindow::StartImageScan(common::ScanMode mode) {
  if (!image_) {
    return;
  }
  session_->Stop();  // a scan of this machine's drives is no longer shown
  if (active_ == imageSession_.get()) {
    active_ = session_.get();
  }
  const std::vector<std::string> targets = ImageTargets(mode, *image_);
  // The workers of the image's last scan end before a new session is made with this mode's targets.
  imageSession_.reset();
  imageSession_ = std::make_unique<ScanSession>(ScanContext{.databases = databases_,
                                                            .folders = image_->folders,
                                                            .keys = source_.keys,
                                                            .drives = drives_,
                                                            .programDir = source_.programDir,
                                                            .targets = targets,
                                                            .volumes = image_->volumes},
                                                WakeOnEvents());
  BeginScan(*imageSession_, true);
  QStringList map;
  for (const std::string& line : ImageDriveLines(*image_)) {
    map.append(QString::fromStdString(line));
  }
  controls_->ShowImageScanStarted(mode, map);
  if (targets.empty()) {
    // A Quick scan of an image without Windows has nothing to walk: it ends before it starts.
    coverage_ = PlanImageCoverage(mode, {}, *image_->volumes, image_->folders, image_->file);
    ShowSummary(JobState(), std::nullopt);
    return;
  }
  imageSession_->Start();
  coverage_ = PlanImageCoverage(mode, imageSession_->Job().Targets(), *image_->volumes, image_->folders,
                                image_->file);
  progressTick_->start();
  controls_->ShowPhase(imageSession_->Phase());
}

bool ScanWindow::ChooseImage() {
  // Images are kept on this machine's own disks, not on the Windows drives: the browser opens at home.
  QFileDialog dialog(
      picker_, "Select a Disk Image:", QDir::homePath(),
      "Disk images (*.raw *.img *.dd *.001 *.E01 *.e01 *.vmdk *.vhd *.vhdx *.qcow2);;All files (*)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return false;
  }
  if (!OpenImage(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString())) {
    return false;  // said why; the picker stays open
  }
  StartImageScan(common::ScanMode::Full);
  return true;
}

}  // namespace pexa::scanner
