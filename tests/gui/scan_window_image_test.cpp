// The scan window on a disk image made at test time (a Windows GPT disk, in several formats): given on the
// command line or chosen with the picker's "Disk Image...", scanned in place with its drive map in the
// log, a BitLocker partition's key asked for in a dialog that never shows it, and nothing offered that
// would touch this machine's files for what the image holds.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "common/file_digest.h"
#include "common/qt/folder_picker.h"
#include "scanner/window/result_list_model.h"
#include "scanner/window/scan_window.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/windows_disk_image.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;
using test::ImageFormat;
using test::LayoutFile;
using test::WaitUntil;

const std::vector<LayoutFile>& WindowsFiles() {
  static const std::vector<LayoutFile> files = {
      {"Windows\\System32\\notepad.exe", "MZ a clean notepad"},
      {"Windows\\System32\\evil.exe", "MZ the threat in System32"},
      {"Users\\Demo\\Documents\\report.txt", "a plain report"},
  };
  return files;
}

const test::CachedDisk& WindowsDisk() {
  static const test::CachedDisk disk(
      "scan-window-image",
      test::WindowsGptLayout(WindowsFiles(), {{"Backup\\dropper.exe", "MZ the data threat"}}));
  return disk;
}

const test::CachedDisk& DiskWithBitLocker() {
  static const test::CachedDisk disk("scan-window-image-bitlocker", [] {
    test::DiskLayout layout = test::WindowsGptLayout(WindowsFiles());
    layout.partitions.push_back({test::PartitionRole::kBasicData,
                                 test::FileSystemKind::kNtfs,
                                 100,
                                 "Locked",
                                 {{"Secret\\payload.exe", "MZ the threat behind BitLocker"}},
                                 "bitlk-aes-xts-128"});
    return layout;
  }());
  return disk;
}

class ScanWindowImageTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    Source("threats.txt", Digest("MZ the threat in System32") + ",Trojan.System\n" +
                              Digest("MZ the data threat") + ",Trojan.Data\n" +
                              Digest("MZ the threat behind BitLocker") + ",Trojan.Locked\n");
    BuildDatabase();
  }

  std::string Digest(const std::string& bytes) {
    const fs::path file = dir_ / "digested";
    test::WriteFile(file, bytes);
    return common::FileDigest(file);
  }

  std::unique_ptr<ScanWindow> Open(const QStringList& arguments) {
    auto window = std::make_unique<ScanWindow>(database::ReadDatabaseSource(program_), arguments);
    window->show();
    return window;
  }

  // The scan has ended, clean or not: the scan button is back and the path line holds a verdict.
  static bool Ended(const ScanWindow& window) {
    const QString verdict = test::Find<QLabel>(window, "Label_Path")->text();
    return test::Find<QPushButton>(window, "Button1")->text() == "Scan Now" &&
           (verdict == "Scan complete." || verdict.startsWith("Scan not complete"));
  }
  static QString Log(const ScanWindow& window) {
    return test::Find<QPlainTextEdit>(window, "Memo2")->toPlainText();
  }
  static QStringList Rows(const ResultListModel& rows) {
    QStringList texts;
    for (int row = 0; row < rows.rowCount(); ++row) {
      texts.append(rows.Text(row, 0) + " " + rows.Text(row, 1));
    }
    return texts;
  }
  static QAction* MenuItem(const ScanWindow& window, const char* menu, const char* item) {
    return test::Find<QAction>(*test::Find<QMenu>(window, menu), item);
  }
  // What would touch this machine's files for a row: none of it is offered for an image's rows.
  static void ExpectNothingTouchesThisMachine(const ScanWindow& window, bool image) {
    EXPECT_EQ(test::Find<QPushButton>(window, "Button3")->isEnabled(), !image) << "Remove";
    EXPECT_EQ(test::Find<QPushButton>(window, "suiButton2")->isEnabled(), !image) << "Submit Sample";
    EXPECT_EQ(MenuItem(window, "PopupMenu1", "ReportFalsePositive1")->isEnabled(), !image);
    EXPECT_EQ(MenuItem(window, "PopupMenu1", "Open1")->isEnabled(), !image);
    EXPECT_EQ(MenuItem(window, "PopupMenu2", "Open2")->isEnabled(), !image);
  }
};

TEST_F(ScanWindowImageTest, TheCommandLinesImageIsScannedInItsModeWithItsDriveMapAndNoRemoval) {
  struct Case {
    const char* title{};
    ImageFormat format{};
    QStringList mode;  // the mode letters after the image
    const char* modeLine{};
    bool dataPartition{};  // its threat is found
  };
  const Case cases[] = {
      {"VHDX, no mode: all of it", ImageFormat::kVhdx, {}, "You have selected Full Scan", true},
      {"qcow2, Quick: the Windows folder", ImageFormat::kQcow2, {"a"}, "You have selected Quick Scan", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path image = WindowsDisk().Image(c.format);
    const auto window = Open(QStringList{"--image", QString::fromStdString(image.string())} + c.mode);
    ASSERT_TRUE(WaitUntil([&] { return Ended(*window); }, 60000)) << Log(*window).toStdString();
    const QString log = Log(*window);
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_Path")->text(), "Scan complete.") << log.toStdString();
    EXPECT_TRUE(log.contains(c.modeLine)) << log.toStdString();
    EXPECT_TRUE(log.contains(
        QString("Disk image %1 (%2, ")
            .arg(QString::fromStdString(image.string()), c.format == ImageFormat::kVhdx ? "VHDX" : "qcow2")))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Drive C: partition 3, NTFS, ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Drive C: " + QString::fromStdString(drive_.string()))) << "this machine's map";
    const QStringList rows = Rows(window->ThreatRows());
    EXPECT_TRUE(rows.contains("Trojan.System C:\\Windows\\System32\\evil.exe"))
        << rows.join('\n').toStdString();
    EXPECT_EQ(
        std::ranges::any_of(rows, [](const QString& row) { return row.endsWith(":\\Backup\\dropper.exe"); }),
        c.dataPartition)
        << rows.join('\n').toStdString();
    ExpectNothingTouchesThisMachine(*window, true);
    test::Find<QPushButton>(*window, "Button3")->click();  // disabled: nothing happens
    EXPECT_EQ(Rows(window->ThreatRows()), rows);
  }
}

TEST_F(ScanWindowImageTest, ADriveScanAfterTheImageOffersRemovalAgain) {
  const auto window =
      Open({"--image", QString::fromStdString(WindowsDisk().Image(ImageFormat::kRaw).string())});
  ASSERT_TRUE(WaitUntil([&] { return Ended(*window); }, 60000));
  ASSERT_GT(window->ThreatRows().rowCount(), 0);
  ExpectNothingTouchesThisMachine(*window, true);
  test::Find<QRadioButton>(*window, "RadioButton3")->click();  // Full: this machine's drives
  test::Find<QPushButton>(*window, "Button1")->click();
  ASSERT_TRUE(WaitUntil([&] { return Ended(*window); }, 60000));
  ExpectNothingTouchesThisMachine(*window, false);
  EXPECT_EQ(window->ThreatRows().rowCount(), 0) << "this machine's test drive holds no threat";
}

TEST_F(ScanWindowImageTest, ThePickersDiskImageButtonScansTheChosenImage) {
  const fs::path image = WindowsDisk().Image(ImageFormat::kVmdk);
  const QString chosen = QString::fromStdString(image.string());
  const auto window = Open({});
  const test::MessageBoxes boxes;
  QString opensAt;
  const test::ModalHandler files([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      return;
    }
    opensAt = dialog->directory().absolutePath();
    // Chosen as a user chooses it: the name typed into the dialog's name field, then accepted once the
    // dialog has taken it.
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, chosen] {
      if (dialog->selectedFiles().value(0) == chosen) {
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
      } else if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        name->setText(chosen);  // typed, as a user with the name field in focus types it
      }
    });
    poll->start(20);
  });
  window->Picker().open();
  ASSERT_NE(window->Picker().ImageButton, nullptr);
  window->Picker().ImageButton->click();
  ASSERT_TRUE(WaitUntil([&] { return Ended(*window); }, 60000))
      << Log(*window).toStdString() << boxes.Texts().join('\n').toStdString();
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('\n').toStdString();
  EXPECT_FALSE(window->Picker().isVisible());
  EXPECT_EQ(opensAt, QDir::homePath());
  EXPECT_TRUE(Log(*window).contains("(VMDK, ")) << Log(*window).toStdString();
  EXPECT_TRUE(Rows(window->ThreatRows()).contains("Trojan.System C:\\Windows\\System32\\evil.exe"));
  ExpectNothingTouchesThisMachine(*window, true);
}

TEST_F(ScanWindowImageTest, ABitLockerPartitionsKeyIsAskedForInADialogThatNeverShowsIt) {
  const fs::path image = DiskWithBitLocker().Image(ImageFormat::kRaw);
  const test::BitLockerKeys keys =
      test::BitLockerArchiveKeys(DiskWithBitLocker().Folder(), "bitlk-aes-xts-128");
  // Well formed (each group a multiple of 11, as a recovery password's are), yet not this volume's.
  const std::string wrong = "111111-111111-111111-111111-111111-111111-111111-111111";
  struct Case {
    const char* title{};
    std::optional<std::string> typed;  // nothing: skipped
    bool unlocked{};
  };
  const Case cases[] = {
      {"its recovery password opens it", keys.recoveryPassword, true},
      {"a wrong one leaves it locked and the scan not complete", wrong, false},
      {"skipped: the scan is not complete", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    int asked = 0;
    bool hidden = true;
    const test::MessageBoxes boxes;  // the box that says the scan did not cover the partition
    const test::ModalHandler dialog([&](QWidget* modal) {
      if (modal->objectName() != "BitLockerKeyDialog") {
        return;
      }
      ++asked;
      auto* field = test::Find<QLineEdit>(*modal, "KeyText");
      hidden = hidden && field->echoMode() == QLineEdit::Password;
      QTimer::singleShot(0, modal, [&c, modal, field] {
        if (c.typed) {
          field->setText(QString::fromStdString(*c.typed));
          test::Find<QPushButton>(*modal, "Unlock")->click();
        } else {
          test::Find<QPushButton>(*modal, "Skip")->click();
        }
      });
    });
    const auto window = Open({"--image", QString::fromStdString(image.string())});
    ASSERT_TRUE(WaitUntil([&] { return Ended(*window); }, 60000)) << Log(*window).toStdString();
    const QString log = Log(*window);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(hidden) << "the key is typed into a field that shows dots";
    EXPECT_EQ(Rows(window->ThreatRows()).join('\n').contains("Trojan.Locked"), c.unlocked)
        << log.toStdString();
    EXPECT_EQ(test::Find<QLabel>(*window, "Label_Path")->text() == "Scan complete.", c.unlocked)
        << log.toStdString();
    EXPECT_EQ(log.contains("encrypted by BitLocker"), !c.unlocked) << log.toStdString();
    // No digit group of a key given is anywhere the user or a log could read it.
    for (const std::string& secret : {keys.recoveryPassword, wrong}) {
      const QString group = QString::fromStdString(secret.substr(0, 13));  // two groups and a dash
      EXPECT_FALSE(log.contains(group)) << "the log shows a key";
      for (const QString& text : boxes.Texts()) {
        EXPECT_FALSE(text.contains(group)) << "a box shows a key";
      }
    }
  }
}

}  // namespace
}  // namespace pexa::scanner
