/*
 * Opens a qcow2 image for reading as a BlockSource. OpenQcow has the layout checked, then opens
 * the file with libqcow, turns away images it cannot read alone (a backing file, encryption) and
 * asks for the media size. Until QcowSource takes the handle, each way out has to free it by hand.
 * One error pointer serves all the calls, so it is emptied between them.
 */
#include "common/disk_image/qcow_source.h"

#include <libqcow.h>

#include <string>

#include "common/disk_image/qcow_layout.h"

namespace pexa::disk_image {

namespace {

// Gives the text on one line and leaves the caller's pointer null, ready for the next call. With
// no error set, the zeroed buffer makes the result empty.
std::string TakeQcowError(libqcow_error_t*& error) {
  char text[512] = {};
  if (error != nullptr) {
    libqcow_error_sprint(error, text, sizeof text);
    libqcow_error_free(&error);
  }
  std::string line = text;
  for (char& c : line) {
    if (c == '\n') {
      c = ' ';
    }
  }
  return line;
}

class QcowSource final : public BlockSource {
 public:
  // Takes over an opened handle, which the destructor closes and then frees.
  QcowSource(libqcow_file_t* file, std::uint64_t size) : file_(file), size_(size) {}
  ~QcowSource() override {
    libqcow_file_close(file_, nullptr);
    libqcow_file_free(&file_, nullptr);
  }
  // A copy would close and free the same handle a second time.
  QcowSource(const QcowSource&) = delete;
  QcowSource& operator=(const QcowSource&) = delete;

  [[nodiscard]] std::uint64_t Size() const override { return size_; }

  ssize_t ReadAt(std::uint64_t offset, char* buffer, std::size_t length) override {
    libqcow_error_t* error = nullptr;
    const ssize_t got =
        libqcow_file_read_buffer_at_offset(file_, buffer, length, static_cast<off64_t>(offset), &error);
    if (got < 0) {
      // The failure is left in The Sleuth Kit's error state, where TakeTskError finds it; the
      // reset first drops whatever an earlier call left there.
      tsk_error_reset();
      tsk_error_set_errno(TSK_ERR_IMG_READ);
      tsk_error_set_errstr("qcow2: %s", TakeQcowError(error).c_str());
    }
    return got;
  }

 private:
  libqcow_file_t* file_;
  std::uint64_t size_;
};

common::Error Damaged(const std::filesystem::path& file, const std::string& why) {
  return common::Error{common::ErrorKind::Damaged, file.string() + ": a damaged qcow2 image (" + why + ")"};
}

}  // namespace

common::Result<std::unique_ptr<BlockSource>> OpenQcow(const std::filesystem::path& file) {
  // Done before a libqcow handle exists, so this way out has nothing to free.
  if (const auto problem = QcowLayoutProblem(file)) {
    return Damaged(file, *problem);
  }
  libqcow_file_t* qcow = nullptr;
  libqcow_error_t* error = nullptr;
  if (libqcow_file_initialize(&qcow, &error) != 1) {
    return common::Error{common::ErrorKind::Failed, "libqcow: " + TakeQcowError(error)};
  }
  if (libqcow_file_open(qcow, file.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
    // The open failed, so the handle is freed without a close.
    libqcow_file_free(&qcow, nullptr);
    return Damaged(file, TakeQcowError(error));
  }
  size64_t size = 0;
  std::size_t backingName = 0;
  // The size counts the closing zero byte, so 1 is an empty name. An answer other than 1 from the
  // call is taken as no backing file.
  if (libqcow_file_get_utf8_backing_filename_size(qcow, &backingName, &error) == 1 && backingName > 1) {
    libqcow_file_close(qcow, nullptr);
    libqcow_file_free(&qcow, nullptr);
    return common::Error{common::ErrorKind::Unreadable,
                         file.string() +
                             ": a qcow2 image that holds only the changes to a backing file; "
                             "scan an image made whole (qemu-img convert -O qcow2)"};
  }
  // The query may have failed and set an error; it is dropped here so that the next call starts
  // with a null pointer.
  libqcow_error_free(&error);
  if (libqcow_file_is_locked(qcow, &error) == 1) {
    libqcow_file_close(qcow, nullptr);
    libqcow_file_free(&qcow, nullptr);
    return common::Error{common::ErrorKind::Unreadable, file.string() + ": an encrypted qcow2 image"};
  }
  libqcow_error_free(&error);
  if (libqcow_file_get_media_size(qcow, &size, &error) != 1) {
    libqcow_file_close(qcow, nullptr);
    libqcow_file_free(&qcow, nullptr);
    return Damaged(file, TakeQcowError(error));
  }
  // From here the source owns the handle. The size is that of the disk inside the image, not of
  // the file.
  return std::unique_ptr<BlockSource>(std::make_unique<QcowSource>(qcow, size));
}

}  // namespace pexa::disk_image
