#pragma once
// Asks for the key of a BitLocker partition of a disk image: its recovery password, its password or its
// startup key file (.BEK). What the user types is never shown (the field shows dots) and is wiped from
// the field once taken; the window names the partition in its log, never the key.

#include <QString>
#include <optional>
#include <string>

#include "common/disk_image/bitlocker_key.h"

class QWidget;

namespace pexa::scanner {

// Nothing when the user skips the partition; a recovery password that is not one, or a startup key
// that cannot be read, is said and asked again.
std::optional<disk_image::BitLockerKey> AskBitLockerKey(QWidget* parent, const QString& image,
                                                        const std::string& partition);

}  // namespace pexa::scanner
