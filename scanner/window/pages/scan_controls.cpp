#include "scanner/window/pages/scan_controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "common/qt/name_item.h"
#include "common/qt/placed_widgets.h"
#include "common/target_lists.h"
#include "platform/mount_table.h"
#include "scanner/engine/scan_summary.h"
#include "scanner/window/accessible_shown_parts.h"
#include "scanner/window/path_label.h"
#include "scanner/window/skin.h"

namespace pexa::scanner {
namespace {

constexpr const char* kScanNow = "Scan Now";
constexpr const char* kPauseScan = "Pause Scan";
constexpr const char* kResumeScan = "Resume Scan";

// Whether the job's workers are at it (or held): the scan button pauses or resumes it, "Stop Scan" ends it.
constexpr bool Running(JobPhase phase) {
  return phase == JobPhase::Started || phase == JobPhase::Resumed || phase == JobPhase::Paused;
}

QString Caption(common::ScanMode mode) {
  const std::string_view caption = CaptionOf(mode);
  return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

// "Drive C: /mnt/win (fixed, read-only)": the map the scan uses, so a user can see which Windows it scans.
QString DriveLine(const platform::DriveMap& drives, char letter) {
  const std::filesystem::path target = *drives.Target(letter);
  return QString("Drive %1: %2 (%3, %4)")
      .arg(QChar(letter), QString::fromStdString(target.string()),
           QString::fromUtf8(platform::DriveTypeName(drives.TypeOf(letter)).data()),
           platform::MountedReadOnly(target) ? "read-only" : "read-write");
}

}  // namespace

using qt::Make;

ScanControls::ScanControls(const platform::DriveMap& drives, const common::FolderTable& folders,
                           JobState& state, QWidget* parent)
    : QWidget(parent), drives_(drives), folders_(folders), state_(state) {
  ExposeShownPartsOnly(*this);
  modeGroup_ = Make<QGroupBox>(this, "GroupBox1", {8, 4, 688, 58}, "Scan Mode");
  quickButton_ =
      Make<QRadioButton>(modeGroup_, "RadioButton1", {18, 26, 110, 22}, Caption(common::ScanMode::Quick));
  customButton_ =
      Make<QRadioButton>(modeGroup_, "RadioButton2", {138, 26, 120, 22}, Caption(common::ScanMode::Custom));
  fullButton_ =
      Make<QRadioButton>(modeGroup_, "RadioButton3", {268, 26, 110, 22}, Caption(common::ScanMode::Full));
  customButton_->setChecked(true);
  scanButton_ = Make<QPushButton>(modeGroup_, "Button1", {438, 18, 120, 30}, kScanNow);
  stopButton_ = Make<QPushButton>(modeGroup_, "Button_stop", {562, 18, 120, 30}, "Stop Scan");
  scanButton_->setDefault(true);
  stopButton_->setEnabled(false);
  BuildStatusBand();

  // The user's choice of Quick or Full writes its targets at once (clicked: a check from the command
  // line is not a choice; its start writes them).
  connect(quickButton_, &QRadioButton::clicked, this, [this] { ModeClicked(common::ScanMode::Quick); });
  connect(fullButton_, &QRadioButton::clicked, this, [this] { ModeClicked(common::ScanMode::Full); });
  connect(customButton_, &QRadioButton::toggled, this, &ScanControls::OnCustomToggled);
  // The workers read the speed at every file, so a change takes effect during a scan.
  const auto speed = [this](QRadioButton* button, ScanSpeed value) {
    connect(button, &QRadioButton::toggled, this, [this, value](bool checked) {
      if (checked) {
        state_.speed = value;
      }
    });
  };
  speed(highSpeedButton_, ScanSpeed::HighSpeed);
  speed(normalSpeedButton_, ScanSpeed::Normal);
  speed(lowerSpeedButton_, ScanSpeed::Lower);
  connect(scanButton_, &QPushButton::clicked, this, &ScanControls::OnScanButtonClicked);
  connect(stopButton_, &QPushButton::clicked, this, &ScanControls::StopRequested);
}

void ScanControls::BuildStatusBand() {
  picture_ = Make<QLabel>(this, "Image1", {16, 74, 60, 60});
  ShowPicture(ScannerPicture(), "Scanner");

  progressBar_ = Make<QProgressBar>(this, "ProgressBar1", {88, 72, 300, 22});
  progressBar_->setRange(0, 100);
  // Empty until a scan moves it, as "Total Progress: 0%" beside it says: a bar that has begun would tell
  // of a scan under way.
  progressBar_->setValue(0);
  progressBar_->setTextVisible(true);
  progressBar_->setFormat("%p%");
  progressBar_->setAccessibleName("Total Progress");

  log_ = Make<QPlainTextEdit>(this, "Memo2", {88, 100, 300, 98});
  log_->setPlainText("Please select your choices...");
  // A message area: the user scrolls, selects and copies it and types nothing into it; Tab leaves it.
  log_->setReadOnly(true);
  log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_->setTabChangesFocus(true);
  log_->setAccessibleName("Scan messages");

  currentPath_ = Make<PathLabel>(this, "Label_Path", {88, 204, 300, 22}, ".....");
  currentPath_->setAccessibleDescription("Current file");

  // A count and its caption: a screen reader reads the count with what it counts.
  const auto counter = [this](const char* name, int y, const char* caption, const char* describes,
                              const char* initial) {
    Make<QLabel>(this, (QString(name) + "_caption").toLatin1().constData(), {404, y, 116, 20}, caption)
        ->setProperty("role", "caption");
    auto* count = Make<QLabel>(this, name, {522, y, 170, 20}, initial);
    count->setAccessibleDescription(describes);
    return count;
  };
  filesCounted_ = counter("Label_zongshu", 72, "Objects Scanned:", "Objects Scanned", "0");
  percentDone_ = counter("Label_per", 94, "Total Progress:", "Total Progress", "0%");
  infections_ = counter("Label_spy", 116, "Infections : ", "Infections", "0");
  filesWalked_ = Make<QLabel>(this, "Label_yijing", {548, 50, 60, 20}, "0");
  filesWalked_->hide();

  speedGroup_ = Make<QGroupBox>(this, "GroupBox2", {396, 138, 300, 90}, "Scan Speed");
  highSpeedButton_ = Make<QRadioButton>(speedGroup_, "RadioButton_gaosu", {12, 20, 284, 20}, "High-speed");
  normalSpeedButton_ = Make<QRadioButton>(speedGroup_, "RadioButton_putong", {12, 42, 284, 20}, "Normal");
  lowerSpeedButton_ = Make<QRadioButton>(speedGroup_, "RadioButton_disu", {12, 64, 284, 20},
                                         "Lower Scan priority to reduce CPU usage");
  highSpeedButton_->setChecked(true);
}

QRadioButton* ScanControls::ModeButton(common::ScanMode mode) const {
  switch (mode) {
    case common::ScanMode::Quick:
      return quickButton_;
    case common::ScanMode::Custom:
      return customButton_;
    case common::ScanMode::Full:
      break;
  }
  return fullButton_;
}

common::ScanMode ScanControls::ChosenMode() const {
  for (const common::ScanMode mode : {common::ScanMode::Quick, common::ScanMode::Custom}) {
    if (ModeButton(mode)->isChecked()) {
      return mode;
    }
  }
  return common::ScanMode::Full;
}

void ScanControls::ChooseMode(common::ScanMode mode) {
  chosen_ = mode;
  ModeButton(mode)->setChecked(true);
}

void ScanControls::ModeClicked(common::ScanMode mode) {
  if (mode == chosen_) {
    return;  // it was checked already: nothing runs again
  }
  chosen_ = mode;
  emit TargetsChosen(mode);
}

void ScanControls::OnCustomToggled(bool checked) {
  if (checked) {
    chosen_ = common::ScanMode::Custom;
    emit CustomFoldersRequested();
  }
}

void ScanControls::OnScanButtonClicked() {
  if (phase_ == JobPhase::Paused) {
    emit ResumeRequested();
  } else if (Running(phase_)) {
    emit PauseRequested();
  } else {
    emit ScanRequested();
  }
}

void ScanControls::ShowScanStarted(common::ScanMode mode) {
  ShowPicture(ScannerPicture(), "Scanner");
  // Enabled by a start and disabled only by a stop: a scan's end leaves it as it is, and a press after
  // the end still says "Stop Scan!".
  stopButton_->setEnabled(true);
  if (runs_++ > 0) {
    AppendLog(QString());  // an empty line between one scan's lines and the next's
  }
  AppendLog("You have selected " + Caption(mode));
  for (const char letter : drives_.Letters()) {
    AppendLog(DriveLine(drives_, letter));
  }
}

void ScanControls::ShowPhase(JobPhase phase) {
  phase_ = phase;
  const bool pausable = phase == JobPhase::Started || phase == JobPhase::Resumed;
  scanButton_->setText(pausable ? kPauseScan : phase == JobPhase::Paused ? kResumeScan : kScanNow);
}

void ScanControls::ShowStopped() {
  currentPath_->setText("Stop Scan!");
  stopButton_->setEnabled(false);
}

void ScanControls::ShowScanOver() {
  ShowPath(kScanCompleteText);
}

void ScanControls::ShowIncomplete(const QString& reason) {
  ShowPicture(IncompletePicture(), "Scan not complete");
  ShowPath(reason);
}

void ScanControls::ShowProgress(const Progress& progress) {
  filesCounted_->setText(QString::number(progress.totalFiles));
  if (!progress.knownFilesPass) {
    filesWalked_->setText(QString::number(progress.walkedFiles));
  }
  // The bar cannot show more than full, nor an empty range (Qt would show a busy bar for 0..0).
  const int maximum = std::max(progress.total, 1);
  progressBar_->setRange(0, maximum);
  progressBar_->setValue(std::clamp(progress.done, 0, maximum));
  // Qt repaints a bar only when its value moved by 1% of the range, so its own percentage would lag
  // percentDone_ by a point: paint it on every tick.
  progressBar_->update();
  percentDone_->setText(QString::number(progress.PercentDone()) + '%');
  ShowPath(qt::ShownName(progress.currentPath));
}

void ScanControls::ShowPicture(const QPixmap& picture, const QString& says) {
  picture_->setPixmap(picture);
  picture_->setAccessibleName(says);  // what a screen reader says for the picture
}

void ScanControls::ShowThreatCount(int threats) {
  infections_->setText(QString::number(threats));
}

void ScanControls::AppendLog(const QString& line) {
  log_->appendPlainText(line);
  // The newest line stays in view, also when the user had scrolled back to read.
  QScrollBar* const bar = log_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void ScanControls::ShowPath(const QString& path) {
  currentPath_->setText(path);
  currentPath_->setToolTip(path);
}

}  // namespace pexa::scanner
