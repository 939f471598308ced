/*
 * Runs a modal dialog in which one text field serves all key kinds: it holds a typed secret or the
 * path of a key file, as the combo box says. Unlock hands the field to KeyOf, which turns it into
 * a BitLockerKey or an error. An error is shown and the dialog stays open; a key is stored and
 * closes it. Skipping leaves the result empty.
 */
#include "scanner/window/bitlocker_key_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "common/qt/error_box.h"

namespace pexa::scanner {
namespace {

using disk_image::BitLockerKey;
using disk_image::KeyKind;

// The field's text as a secret; the copies on the way are overwritten and the field emptied.
disk_image::Secret TakeSecret(QLineEdit& field) {
  QString text = field.text();
  QByteArray bytes = text.toUtf8();
  // Built from a view of the bytes, so this has to come before they are overwritten. The size is
  // passed along, so the view does not depend on a terminator.
  disk_image::Secret secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  bytes.fill('\0');
  std::fill(text.begin(), text.end(), QChar(u'\0'));
  field.clear();
  return secret;
}

// Both typed kinds empty the field even when the key is then refused, so the user types it anew. A
// startup key's path stays in the field and can be corrected.
common::Result<BitLockerKey> KeyOf(KeyKind kind, QLineEdit& field) {
  switch (kind) {
    case KeyKind::RecoveryPassword: {
      const disk_image::Secret typed = TakeSecret(field);
      // What goes into the key is the canonical form this returns, not the text as typed.
      common::Result<disk_image::Secret> canonical = disk_image::CanonicalRecoveryPassword(typed.View());
      if (!canonical) {
        return canonical.Failure();
      }
      return BitLockerKey{KeyKind::RecoveryPassword, std::move(canonical).Value(), {}};
    }
    case KeyKind::Password:
      // A password is taken as typed, with no check of its form here.
      return BitLockerKey{KeyKind::Password, TakeSecret(field), {}};
    case KeyKind::StartupKey:
      break;
  }
  // A startup key is a file: its path is no secret, its content is read when the volume is unlocked.
  return disk_image::StartupKeyFromFile(field.text().toStdString());
}

}  // namespace

std::optional<BitLockerKey> AskBitLockerKey(QWidget* parent, const QString& image,
                                            const std::string& partition) {
  QDialog dialog(parent);
  dialog.setObjectName("BitLockerKeyDialog");
  dialog.setWindowTitle("BitLocker");
  auto* layout = new QGridLayout(&dialog);
  auto* about = new QLabel(QString("%1 of the disk image %2 is encrypted by BitLocker. Give its key to scan "
                                   "it, or skip it (the scan then does not cover it).")
                               .arg(QString::fromStdString(partition), image),
                           &dialog);
  about->setWordWrap(true);
  auto* kind = new QComboBox(&dialog);
  kind->setObjectName("KeyKind");
  // Each item carries its KeyKind as data, and the handlers read that rather than the index or the
  // label, so items can be reordered or reworded without touching them.
  kind->addItem("Recovery password", static_cast<int>(KeyKind::RecoveryPassword));
  kind->addItem("Password", static_cast<int>(KeyKind::Password));
  kind->addItem("Startup key file (.BEK)", static_cast<int>(KeyKind::StartupKey));
  auto* kindLabel = new QLabel("&Key:", &dialog);
  kindLabel->setBuddy(kind);
  kind->setAccessibleName("Key");
  auto* field = new QLineEdit(&dialog);
  field->setObjectName("KeyText");
  // The echo mode, the accessible name and the hidden Browse button are set by hand to suit the
  // first item: the change handler is connected after the items are added, so it does not run for
  // the initial selection.
  field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName("Recovery password");
  auto* browse = new QPushButton("&Browse...", &dialog);
  browse->setObjectName("BrowseKey");
  browse->setVisible(false);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* unlock = buttons->addButton("&Unlock", QDialogButtonBox::AcceptRole);
  unlock->setObjectName("Unlock");
  unlock->setDefault(true);
  buttons->addButton("&Skip", QDialogButtonBox::RejectRole)->setObjectName("Skip");
  layout->addWidget(about, 0, 0, 1, 3);
  layout->addWidget(kindLabel, 1, 0);
  layout->addWidget(kind, 1, 1, 1, 2);
  layout->addWidget(field, 2, 0, 1, 2);
  layout->addWidget(browse, 2, 2);
  layout->addWidget(buttons, 3, 0, 1, 3);

  QObject::connect(kind, &QComboBox::currentIndexChanged, &dialog, [=] {
    const bool file = static_cast<KeyKind>(kind->currentData().toInt()) == KeyKind::StartupKey;
    // Cleared before the echo mode changes: a password typed earlier would otherwise become
    // readable on a switch to the startup key.
    field->clear();
    // A file's path may be read; a password never is.
    field->setEchoMode(file ? QLineEdit::Normal : QLineEdit::Password);
    field->setAccessibleName(kind->currentText());
    browse->setVisible(file);
  });
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, field] {
    QFileDialog files(&dialog, "Select the Startup Key:", QDir::homePath(),
                      "BitLocker startup keys (*.BEK *.bek);;All files (*)");
    files.setFileMode(QFileDialog::ExistingFile);
    // Cancelling the file dialog leaves the field as it was. A chosen path is only put in the
    // field; the file is not opened until Unlock.
    if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
      field->setText(files.selectedFiles().constFirst());
    }
  });
  std::optional<BitLockerKey> key;
  // The accepted signal is not tied straight to accept(), so that a refused key can keep the
  // dialog open. The locals captured by reference outlive each call, since exec() returns before
  // they go.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    common::Result<BitLockerKey> made = KeyOf(static_cast<KeyKind>(kind->currentData().toInt()), *field);
    if (!made) {
      qt::ShowError(&dialog, QString::fromStdString(made.Failure().text));  // it never repeats the key
      return;
    }
    key = std::move(made).Value();
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  dialog.exec();
  // Skipping does not pass through KeyOf, so whatever was typed is still in the field here; so is
  // a startup key's path after Unlock.
  field->clear();
  return key;
}

}  // namespace pexa::scanner
