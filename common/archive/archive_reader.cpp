#include "common/archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <new>

namespace pexa::archive {

void ArchiveReader::Free::operator()(::archive* reader) const {
  archive_read_free(reader);
}

ArchiveReader::ArchiveReader() : reader_(archive_read_new()) {
  if (!reader_) {
    throw std::bad_alloc();
  }
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::OpenZip(std::string_view bytes, const std::string& password) {
  return archive_read_support_format_zip_seekable(reader_.get()) == ARCHIVE_OK &&
         archive_read_add_passphrase(reader_.get(), password.c_str()) == ARCHIVE_OK &&
         archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
}

bool ArchiveReader::Open7zip(std::string_view bytes) {
  return archive_read_support_format_7zip(reader_.get()) == ARCHIVE_OK &&
         archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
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
  block = Block{std::string_view(static_cast<const char*>(data), size), offset};
  return Step::kNext;
}

std::string ArchiveReader::ErrorText() const {
  const char* text = archive_error_string(reader_.get());
  return text != nullptr ? text : "damaged archive";
}

}  // namespace pexa::archive
