#pragma once
// What unlocks a BitLocker volume: its 48-digit recovery password, the user's password, or a startup key
// (the .BEK file Windows writes to a USB stick).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/disk_image/secret.h"
#include "common/result.h"

namespace pexa::disk_image {

enum class KeyKind { RecoveryPassword, Password, StartupKey };

struct BitLockerKey {
  KeyKind kind = KeyKind::Password;
  Secret secret;                         // the recovery password or the password
  std::filesystem::path startupKeyFile;  // the .BEK file, for a startup key
};

// A recovery password as the user may hold it: the text Windows saves ("BitLocker Recovery Key ....TXT",
// UTF-16 with words around it) or the 48 digits alone, in groups of six with or without dashes. Gives
// the canonical "dddddd-dddddd-...-dddddd" form, or an error that says what is wrong (never the digits).
common::Result<Secret> CanonicalRecoveryPassword(std::string_view text);

// Each key option of a run made into a key: the recovery key file read and made canonical, the password
// file's first line, the startup key's path checked to be a readable file.
common::Result<BitLockerKey> RecoveryKeyFromFile(const std::filesystem::path& file);
common::Result<BitLockerKey> PasswordFromFile(const std::filesystem::path& file);
common::Result<BitLockerKey> StartupKeyFromFile(const std::filesystem::path& file);

// Asked when a BitLocker partition is found and no key was given: the partition as the user would name
// it ("partition 3") in, a key out, or nothing when the user gives none.
using KeyPrompt = std::function<std::optional<BitLockerKey>(const std::string& partition)>;

}  // namespace pexa::disk_image
