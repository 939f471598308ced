#include "common/disk_image/bitlocker_volume.h"

#include <libbde.h>
#include <libbfio.h>

#include <cstring>
#include <mutex>

#include "common/disk_image/block_source.h"

namespace pexa::disk_image {

namespace {

// libbde reads the encrypted volume through a libbfio handle: this one reads a byte range of the disk
// The Sleuth Kit opened (so a BitLocker partition inside an E01 or a qcow2 image works as one in a raw
// file does).
struct DiskRange {
  TSK_IMG_INFO* disk = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
};

DiskRange* RangeOf(intptr_t* handle) {
  return reinterpret_cast<DiskRange*>(handle);
}

int RangeOpen(intptr_t* /*handle*/, int /*flags*/, libbfio_error_t** /*error*/) {
  return 1;
}
int RangeClose(intptr_t* /*handle*/, libbfio_error_t** /*error*/) {
  return 0;
}
int RangeExists(intptr_t* /*handle*/, libbfio_error_t** /*error*/) {
  return 1;
}
int RangeIsOpen(intptr_t* /*handle*/, libbfio_error_t** /*error*/) {
  return 1;
}
int RangeFree(intptr_t** /*handle*/, libbfio_error_t** /*error*/) {
  return 1;
}
int RangeClone(intptr_t** /*destination*/, intptr_t* /*source*/, libbfio_error_t** /*error*/) {
  return -1;
}
ssize_t RangeWrite(intptr_t* /*handle*/, const uint8_t* /*buffer*/, size_t /*length*/,
                   libbfio_error_t** /*error*/) {
  return -1;
}

int RangeSize(intptr_t* handle, size64_t* size, libbfio_error_t** /*error*/) {
  *size = RangeOf(handle)->size;
  return 1;
}

off64_t RangeSeek(intptr_t* handle, off64_t offset, int whence, libbfio_error_t** /*error*/) {
  DiskRange& range = *RangeOf(handle);
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<off64_t>(range.position);
  } else if (whence == SEEK_END) {
    base = static_cast<off64_t>(range.size);
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if (base + offset < 0) {
    return -1;
  }
  range.position = static_cast<std::uint64_t>(base + offset);
  return static_cast<off64_t>(range.position);
}

ssize_t RangeRead(intptr_t* handle, uint8_t* buffer, size_t length, libbfio_error_t** /*error*/) {
  DiskRange& range = *RangeOf(handle);
  if (range.position >= range.size) {
    return 0;
  }
  length = static_cast<size_t>(std::min<std::uint64_t>(length, range.size - range.position));
  const ssize_t got = tsk_img_read(range.disk, static_cast<TSK_OFF_T>(range.offset + range.position),
                                   reinterpret_cast<char*>(buffer), length);
  if (got > 0) {
    range.position += static_cast<std::uint64_t>(got);
  }
  return got;
}

std::string TakeBdeError(libbde_error_t*& error) {
  char text[512] = {};
  if (error != nullptr) {
    libbde_error_sprint(error, text, sizeof text);
    libbde_error_free(&error);
  }
  std::string line = text;
  for (char& c : line) {
    if (c == '\n') {
      c = ' ';
    }
  }
  return line;
}

const char* KeyName(KeyKind kind) {
  switch (kind) {
    case KeyKind::RecoveryPassword:
      return "the recovery password";
    case KeyKind::Password:
      return "the password";
    case KeyKind::StartupKey:
      return "the startup key";
  }
  return "the key";
}

}  // namespace

class BitLockerVolume {
 public:
  BitLockerVolume(TskImage disk, std::uint64_t offset, std::uint64_t size)
      : disk_(std::move(disk)), range_{disk_.get(), offset, size, 0} {}
  ~BitLockerVolume() { Release(); }
  BitLockerVolume(const BitLockerVolume&) = delete;
  BitLockerVolume& operator=(const BitLockerVolume&) = delete;

  // Opens the volume with one key (or none): 1 unlocked, 0 still locked, -1 the metadata is unreadable
  // (`why` says how).
  int Try(const BitLockerKey* key, std::string& why) {
    Release();
    libbde_error_t* error = nullptr;
    libbfio_error_t* bfioError = nullptr;
    range_.position = 0;
    if (libbfio_handle_initialize(&io_, reinterpret_cast<intptr_t*>(&range_), RangeFree, RangeClone,
                                  RangeOpen, RangeClose, RangeRead, RangeWrite, RangeSeek, RangeExists,
                                  RangeIsOpen, RangeSize, LIBBFIO_FLAG_IO_HANDLE_NON_MANAGED,
                                  &bfioError) != 1) {
      libbfio_error_free(&bfioError);
      why = "libbfio cannot make a handle";
      return -1;
    }
    if (libbde_volume_initialize(&volume_, &error) != 1) {
      why = TakeBdeError(error);
      return -1;
    }
    if (key != nullptr && !SetKey(*key, why)) {
      return 0;
    }
    // 0: opened, but no key it holds unlocks it.
    const int opened = libbde_volume_open_file_io_handle(volume_, io_, LIBBDE_OPEN_READ, &error);
    // Closed in every case: a failed or locked open still holds what it read (a startup key's metadata).
    opened_ = true;
    if (opened < 0) {
      why = TakeBdeError(error);
      return -1;
    }
    libbde_error_free(&error);
    if (opened == 0) {
      return 0;
    }
    const int locked = libbde_volume_is_locked(volume_, &error);
    if (locked != 0) {
      libbde_error_free(&error);
      return 0;
    }
    if (libbde_volume_get_size(volume_, &plainSize_, &error) != 1) {
      why = TakeBdeError(error);
      return -1;
    }
    return 1;
  }

  [[nodiscard]] std::uint64_t PlainSize() const { return plainSize_; }

  ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) {
    // libbde keeps one position per volume and is not built to decrypt from two threads at once.
    const std::lock_guard lock(mutex_);
    libbde_error_t* error = nullptr;
    const ssize_t got =
        libbde_volume_read_buffer_at_offset(volume_, buffer, length, static_cast<off64_t>(offset), &error);
    if (got < 0) {
      tsk_error_reset();
      tsk_error_set_errno(TSK_ERR_IMG_READ);
      tsk_error_set_errstr("BitLocker: %s", TakeBdeError(error).c_str());
    }
    return got;
  }

 private:
  bool SetKey(const BitLockerKey& key, std::string& why) {
    libbde_error_t* error = nullptr;
    int set = -1;
    switch (key.kind) {
      case KeyKind::RecoveryPassword:
        set = libbde_volume_set_utf8_recovery_password(
            volume_, reinterpret_cast<const uint8_t*>(key.secret.View().data()), key.secret.View().size(),
            &error);
        break;
      case KeyKind::Password:
        set = libbde_volume_set_utf8_password(volume_,
                                              reinterpret_cast<const uint8_t*>(key.secret.View().data()),
                                              key.secret.View().size(), &error);
        break;
      case KeyKind::StartupKey:
        set = libbde_volume_read_startup_key(volume_, key.startupKeyFile.c_str(), &error);
        break;
    }
    if (set != 1) {
      // libbde's own text could quote what it was given: say only which key it refused.
      libbde_error_free(&error);
      why = std::string(KeyName(key.kind)) + " given is not one BitLocker takes";
      return false;
    }
    return true;
  }

  void Release() {
    if (volume_ != nullptr) {
      if (opened_) {
        libbde_volume_close(volume_, nullptr);
      }
      libbde_volume_free(&volume_, nullptr);
    }
    opened_ = false;
    if (io_ != nullptr) {
      libbfio_handle_free(&io_, nullptr);
    }
  }

  TskImage disk_;
  DiskRange range_;
  libbfio_handle_t* io_ = nullptr;
  libbde_volume_t* volume_ = nullptr;
  bool opened_ = false;
  size64_t plainSize_ = 0;
  std::mutex mutex_;
};

namespace {

class UnlockedSource final : public BlockSource {
 public:
  explicit UnlockedSource(std::shared_ptr<BitLockerVolume> volume) : volume_(std::move(volume)) {}
  [[nodiscard]] std::uint64_t Size() const override { return volume_->PlainSize(); }
  ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) override {
    return volume_->ReadAt(offset, buffer, length);
  }

 private:
  std::shared_ptr<BitLockerVolume> volume_;
};

}  // namespace

bool IsBitLockerVolume(TSK_IMG_INFO* disk, std::uint64_t offset) {
  char head[11] = {};
  return tsk_img_read(disk, static_cast<TSK_OFF_T>(offset), head, sizeof head) == sizeof head &&
         std::memcmp(head + 3, "-FVE-FS-", 8) == 0;
}

common::Result<std::shared_ptr<BitLockerVolume>> UnlockBitLocker(TskImage disk, std::uint64_t offset,
                                                                 std::uint64_t size,
                                                                 std::span<const BitLockerKey* const> keys) {
  auto volume = std::make_shared<BitLockerVolume>(std::move(disk), offset, size);
  std::string why;
  if (keys.empty()) {
    const int opened = volume->Try(nullptr, why);
    if (opened < 0) {
      return common::Error{common::ErrorKind::Damaged,
                           "encrypted by BitLocker: its metadata cannot be read (" + why + ")"};
    }
    // A volume with a clear key (suspended protection) opens without one.
    if (opened == 1) {
      return volume;
    }
    return common::Error{common::ErrorKind::Refused, std::string(kNotUnlocked) + " (no key given)"};
  }
  std::string refusals;
  for (const BitLockerKey* key : keys) {
    why.clear();
    const int opened = volume->Try(key, why);
    if (opened == 1) {
      return volume;
    }
    if (opened < 0) {
      // libbde fails the whole open on some keys that are not this volume's (another volume's
      // startup key): when it opens without the key, the key was what it could not use.
      std::string without;
      if (volume->Try(nullptr, without) < 0) {
        return common::Error{common::ErrorKind::Damaged,
                             "encrypted by BitLocker: its metadata cannot be read (" + why + ")"};
      }
      why.clear();
    }
    if (!refusals.empty()) {
      refusals += ", ";
    }
    refusals += why.empty() ? std::string(KeyName(key->kind)) + " given does not open it" : why;
  }
  return common::Error{common::ErrorKind::Refused, std::string(kNotUnlocked) + " (" + refusals + ")"};
}

TskImage OpenUnlocked(const std::shared_ptr<BitLockerVolume>& volume) {
  return ImageOverSource(std::make_unique<UnlockedSource>(volume));
}

}  // namespace pexa::disk_image
