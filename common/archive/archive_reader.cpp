/*
 * Drives libarchive's read calls for zip and 7z archives. An Open call registers the format and
 * attaches the input, NextMember steps to a header, and NextBlock is then repeated for that
 * member's data until kEnd. Bytes in memory go through libarchive's own memory source; a
 * descriptor is served by the Read and Seek callbacks, which share one FileSource and its
 * position. Statuses are reduced to a bool or a Step, and the detail stays in the reader for
 * ErrorText.
 */
#include "common/archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "platform/file_read.h"

namespace pexa::archive {

// The part of a file an archive is read from, and the block libarchive is handed each read.
struct ArchiveReader::FileSource {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::vector<unsigned char> block = std::vector<unsigned char>(std::size_t{1} << 20);

  static la_ssize_t Read(::archive* reader, void* self, const void** data) {
    auto& source = *static_cast<FileSource*>(self);
    // The inner min keeps the subtraction from wrapping. With size 2,500,000 and position
    // 2,097,152 this asks for 402,848 bytes; at the end it asks for 0, and a return of 0 tells
    // libarchive the input is over.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(source.block.size(), source.size - std::min(source.position, source.size)));
    const long got = platform::ReadUpToAt(source.fd, source.position, source.block.data(), wanted);
    if (got < 0) {
      archive_set_error(reader, static_cast<int>(-got), "the package file cannot be read");
      return ARCHIVE_FATAL;
    }
    source.position += static_cast<std::uint64_t>(got);
    *data = source.block.data();
    return got;
  }

  static la_int64_t Seek(::archive* /*reader*/, void* self, la_int64_t offset, int whence) {
    auto& source = *static_cast<FileSource*>(self);
    const auto base = static_cast<la_int64_t>(whence == SEEK_SET   ? 0
                                              : whence == SEEK_CUR ? source.position
                                                                   : source.size);
    // An offset of -32 from the end of 1,000 bytes gives 968. A target equal to the size is
    // accepted, since the next Read then just reports the end.
    const la_int64_t target = base + offset;
    if (target < 0 || static_cast<std::uint64_t>(target) > source.size) {
      return ARCHIVE_FATAL;
    }
    source.position = static_cast<std::uint64_t>(target);
    return target;
  }
};

void ArchiveReader::Free::operator()(::archive* reader) const {
  archive_read_free(reader);
}

ArchiveReader::ArchiveReader() : reader_(archive_read_new()) {
  if (!reader_) {
    throw std::bad_alloc();
  }
}

// Defined here because deleting a FileSource needs its full type, which the header only declares.
ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::OpenZip(std::string_view bytes, const std::string& password) {
  // The chain stops at the first call that is not ARCHIVE_OK. libarchive refuses an empty
  // passphrase, so an empty password fails here.
  return archive_read_support_format_zip_seekable(reader_.get()) == ARCHIVE_OK &&
         archive_read_add_passphrase(reader_.get(), password.c_str()) == ARCHIVE_OK &&
         archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
}

bool ArchiveReader::Open7zip(std::string_view bytes) {
  return archive_read_support_format_7zip(reader_.get()) == ARCHIVE_OK &&
         archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
}

bool ArchiveReader::Open7zip(int fd, std::uint64_t size) {
  // Filled in before archive_read_open1, which already calls Read and Seek to recognise the
  // format.
  file_ = std::make_unique<FileSource>();
  file_->fd = fd;
  file_->size = size;
  ::archive* const reader = reader_.get();
  return archive_read_support_format_7zip(reader) == ARCHIVE_OK &&
         archive_read_set_read_callback(reader, &FileSource::Read) == ARCHIVE_OK &&
         archive_read_set_seek_callback(reader, &FileSource::Seek) == ARCHIVE_OK &&
         archive_read_set_callback_data(reader, file_.get()) == ARCHIVE_OK &&
         archive_read_open1(reader) == ARCHIVE_OK;
}

ArchiveReader::Step ArchiveReader::NextMember(archive_entry*& entry) {
  const int status = archive_read_next_header(reader_.get(), &entry);
  if (status == ARCHIVE_EOF) {
    return Step::kEnd;
  }
  return status == ARCHIVE_OK || status == ARCHIVE_WARN ? Step::kNext : Step::kDamaged;
}

ArchiveReader::Step ArchiveReader::NextBlock(Block& block) {
  const void* data = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  const int status = archive_read_data_block(reader_.get(), &data, &size, &offset);
  if (status == ARCHIVE_EOF) {
    return Step::kEnd;
  }
  if (status != ARCHIVE_OK) {
    return Step::kDamaged;
  }
  // The offset is the block's place within the member, not within the archive.
  block = Block{std::string_view(static_cast<const char*>(data), size), offset};
  return Step::kNext;
}

std::string ArchiveReader::ErrorText() const {
  const char* text = archive_error_string(reader_.get());
  return text != nullptr ? text : "damaged archive";
}

}  // namespace pexa::archive
