#pragma once
// Reading an archive held in memory or in a file held open, member by member and block by block, with
// libarchive. The
// callers word their own errors (what was being unpacked, which error type) from ErrorText(); this only
// says where the reading stands.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct archive;
struct archive_entry;

namespace pexa::archive {

class ArchiveReader {
 public:
  // Throws std::bad_alloc when libarchive cannot make a reader.
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens `bytes`, which must outlive the reader. Zip is read only from its central directory: the
  // streaming reader would accept an archive cut short after its last member. False on failure.
  [[nodiscard]] bool OpenZip(std::string_view bytes, const std::string& password);
  [[nodiscard]] bool Open7zip(std::string_view bytes);
  // Reads the 7z archive in the first `size` bytes of the regular file `fd` (which must outlive the
  // reader) at their offsets, so the descriptor's position is neither used nor moved. Nothing past
  // `size` is read, and a file found shorter reads as an archive cut short.
  [[nodiscard]] bool Open7zip(int fd, std::uint64_t size);

  enum class Step { kNext, kEnd, kDamaged };

  // The next member's header. A warning counts as kNext: it is about names (character sets), not
  // about the data.
  [[nodiscard]] Step NextMember(archive_entry*& entry);

  struct Block {
    std::string_view bytes;  // libarchive's own buffer, valid until the next call
    std::int64_t offset = 0;
  };
  // The next block of the current member's data. libarchive reports a bad checksum only at the end of
  // the data, and then as a warning, so anything but a clean block or the end is kDamaged.
  [[nodiscard]] Step NextBlock(Block& block);

  // libarchive's text for the last failure, or "damaged archive" when it gave none.
  [[nodiscard]] std::string ErrorText() const;

 private:
  struct Free {
    void operator()(::archive* reader) const;
  };
  struct FileSource;
  // Declared before the reader, so it outlives it: libarchive reads through it up to its end.
  std::unique_ptr<FileSource> file_;
  std::unique_ptr<::archive, Free> reader_;
};

}  // namespace pexa::archive
