#pragma once
// A BitLocker volume inside a disk, unlocked in user space by libbde, and read as the plain volume it
// holds. One unlocked volume serves every reader: unlocking costs a key derivation of a second or so,
// and libbde decrypts each read on its own.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/disk_image/bitlocker_key.h"
#include "common/disk_image/tsk_handles.h"
#include "common/result.h"

namespace pexa::disk_image {

// Whether the volume at `offset` of the disk starts with BitLocker's boot sector ("-FVE-FS-").
bool IsBitLockerVolume(TSK_IMG_INFO* disk, std::uint64_t offset);

class BitLockerVolume;

// The reason a BitLocker partition stays unreadable, as the drive map and a scan's summary show it.
inline constexpr const char* kNotUnlocked = "encrypted by BitLocker: not unlocked";

// Unlocks the volume at `offset` (`size` bytes) of `disk`, which it keeps, trying each key in turn.
// Refused, with kNotUnlocked and why in the text, when no key is given or none opens it; Damaged when
// its metadata cannot be read.
common::Result<std::shared_ptr<BitLockerVolume>> UnlockBitLocker(TskImage disk, std::uint64_t offset,
                                                                 std::uint64_t size,
                                                                 std::span<const BitLockerKey* const> keys);

// A new image handle on the unlocked volume's plain content (for one reader).
TskImage OpenUnlocked(const std::shared_ptr<BitLockerVolume>& volume);

}  // namespace pexa::disk_image
