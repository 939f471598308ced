/*
 * Opens a VMDK image for reading as a BlockSource. OpenVmdk goes in two stages, the descriptor and
 * then the extent data files, with the check for a parent disk between them. The handle sits in a
 * VmdkHandle from the start, so a failure at any stage closes it, and on success it moves into
 * VmdkSource.
 */
#include "common/disk_image/vmdk_source.h"

#include <libvmdk.h>

#include <string>

#include "common/disk_image/libyal_error.h"

namespace pexa::disk_image {

namespace {

std::string TakeVmdkError(libvmdk_error_t*& error) {
  return TakeLibyalError(error, libvmdk_error_sprint, libvmdk_error_free);
}

// A libvmdk handle, closed (where it was opened) and freed whenever it goes: on every way out of an
// open that fails half way too.
struct VmdkHandleFree {
  void operator()(libvmdk_handle_t* handle) const {
    libvmdk_handle_close(handle, nullptr);
    // The free function wants the pointer's address and gets that of the local parameter; the
    // unique_ptr is done with it by then.
    libvmdk_handle_free(&handle, nullptr);
  }
};
using VmdkHandle = std::unique_ptr<libvmdk_handle_t, VmdkHandleFree>;

class VmdkSource final : public BlockSource {
 public:
  VmdkSource(VmdkHandle handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}

  [[nodiscard]] std::uint64_t Size() const override { return size_; }

  ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) override {
    libvmdk_error_t* error = nullptr;
    const ssize_t got = libvmdk_handle_read_buffer_at_offset(handle_.get(), buffer, length,
                                                             static_cast<off64_t>(offset), &error);
    // A failed read is also recorded in The Sleuth Kit's error state, in place of any older error
    // there; a short count is passed on unchanged.
    if (got < 0) {
      tsk_error_reset();
      tsk_error_set_errno(TSK_ERR_IMG_READ);
      tsk_error_set_errstr("vmdk: %s", TakeVmdkError(error).c_str());
    }
    return got;
  }

 private:
  VmdkHandle handle_;
  std::uint64_t size_;
};

common::Error Damaged(const std::filesystem::path& file, const std::string& why) {
  return common::Error{common::ErrorKind::Damaged, file.string() + ": a damaged VMDK image (" + why + ")"};
}

}  // namespace

common::Result<std::unique_ptr<BlockSource>> OpenVmdk(const std::filesystem::path& file) {
  libvmdk_handle_t* made = nullptr;
  libvmdk_error_t* error = nullptr;
  if (libvmdk_handle_initialize(&made, &error) != 1) {
    // No file has been touched yet, so the image is not called damaged.
    return common::Error{common::ErrorKind::Failed, "libvmdk: " + TakeVmdkError(error)};
  }
  VmdkHandle handle(made);
  // The descriptor first (in the file itself, or the file is the descriptor), then the extent files
  // it names, looked for beside it.
  if (libvmdk_handle_open(handle.get(), file.c_str(), LIBVMDK_OPEN_READ, &error) != 1) {
    return Damaged(file, TakeVmdkError(error));
  }
  std::size_t parentName = 0;
  const int hasParent = libvmdk_handle_get_utf8_parent_filename_size(handle.get(), &parentName, &error);
  // Called only to free an error the query may have set, so that it does not reach the calls
  // below; its text is dropped.
  TakeVmdkError(error);
  // The size includes the closing zero byte, so a name needs more than 1. Checked before the
  // extents are opened, so a image of changes gets this message even if its extent files are
  // absent.
  if (hasParent == 1 && parentName > 1) {
    return common::Error{common::ErrorKind::Unreadable,
                         file.string() +
                             ": a VMDK image that holds only the changes to a parent disk; "
                             "scan an image made whole (qemu-img convert -O vmdk)"};
  }
  if (libvmdk_handle_open_extent_data_files(handle.get(), &error) != 1) {
    // The prefix tells an extent that is missing or unreadable from a bad descriptor, which was
    // reported above.
    return Damaged(file, "its extent files cannot be opened: " + TakeVmdkError(error));
  }
  size64_t size = 0;
  // Asked once and kept, so Size() needs no call into libvmdk.
  if (libvmdk_handle_get_media_size(handle.get(), &size, &error) != 1) {
    return Damaged(file, TakeVmdkError(error));
  }
  // The source becomes the handle's only owner.
  return std::unique_ptr<BlockSource>(std::make_unique<VmdkSource>(std::move(handle), size));
}

}  // namespace pexa::disk_image
