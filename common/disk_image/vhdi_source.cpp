/*
 * Opens a VHD or VHDX image for reading as a BlockSource. OpenVhdi puts the new handle in a
 * VhdiFile at once, so later returns need no cleanup, then refuses differencing disks and asks for
 * the media size. On success the handle moves into VhdiSource, which serves reads until it is
 * destroyed.
 */
#include "common/disk_image/vhdi_source.h"

#include <libvhdi.h>

#include <string>

#include "common/disk_image/libyal_error.h"

namespace pexa::disk_image {

namespace {

std::string TakeVhdiError(libvhdi_error_t*& error) {
  return TakeLibyalError(error, libvhdi_error_sprint, libvhdi_error_free);
}

// A libvhdi file, closed (where it was opened) and freed whenever it goes: on every way out of an
// open that fails half way too.
struct VhdiFileFree {
  void operator()(libvhdi_file_t* file) const {
    libvhdi_file_close(file, nullptr);
    // The call takes the pointer's address, so it is given the operator's own copy. Errors are
    // ignored, as a deleter has nobody to report them to.
    libvhdi_file_free(&file, nullptr);
  }
};
using VhdiFile = std::unique_ptr<libvhdi_file_t, VhdiFileFree>;

class VhdiSource final : public BlockSource {
 public:
  VhdiSource(VhdiFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  [[nodiscard]] std::uint64_t Size() const override { return size_; }

  ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) override {
    libvhdi_error_t* error = nullptr;
    const ssize_t got =
        libvhdi_file_read_buffer_at_offset(file_.get(), buffer, length, static_cast<off64_t>(offset), &error);
    // The count goes back as libvhdi gave it; only a negative one also sets The Sleuth Kit's
    // error, after a reset so that no older text remains.
    if (got < 0) {
      tsk_error_reset();
      tsk_error_set_errno(TSK_ERR_IMG_READ);
      tsk_error_set_errstr("vhdi: %s", TakeVhdiError(error).c_str());
    }
    return got;
  }

 private:
  VhdiFile file_;
  std::uint64_t size_;
};

}  // namespace

common::Result<std::unique_ptr<BlockSource>> OpenVhdi(const std::filesystem::path& file,
                                                      std::string_view formatName) {
  // Captures by reference, so it is for use within this call only.
  const auto damaged = [&](const std::string& why) {
    return common::Error{common::ErrorKind::Damaged,
                         file.string() + ": a damaged " + std::string(formatName) + " image (" + why + ")"};
  };
  libvhdi_file_t* made = nullptr;
  libvhdi_error_t* error = nullptr;
  if (libvhdi_file_initialize(&made, &error) != 1) {
    // Failed and not Damaged: the image has not been looked at yet.
    return common::Error{common::ErrorKind::Failed, "libvhdi: " + TakeVhdiError(error)};
  }
  VhdiFile vhdi(made);
  if (libvhdi_file_open(vhdi.get(), file.c_str(), LIBVHDI_OPEN_READ, &error) != 1) {
    return damaged(TakeVhdiError(error));
  }
  // A differencing disk reads its unchanged blocks from a parent image that is not ours to look for.
  std::uint32_t diskType = 0;
  // A type that cannot be read is refused, so an image is not taken for a whole one by default.
  if (libvhdi_file_get_disk_type(vhdi.get(), &diskType, &error) != 1) {
    return damaged(TakeVhdiError(error));
  }
  if (diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
    return common::Error{common::ErrorKind::Unreadable,
                         file.string() + ": a " + std::string(formatName) +
                             " image that holds only the changes to a parent disk; scan an image made whole "
                             "(qemu-img convert)"};
  }
  size64_t size = 0;
  if (libvhdi_file_get_media_size(vhdi.get(), &size, &error) != 1) {
    return damaged(TakeVhdiError(error));
  }
  // The move leaves `vhdi` empty, so the handle is closed once, by the source.
  return std::unique_ptr<BlockSource>(std::make_unique<VhdiSource>(std::move(vhdi), size));
}

}  // namespace pexa::disk_image
