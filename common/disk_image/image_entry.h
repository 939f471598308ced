#pragma once
// One entry of a folder inside an image's file system, with what Windows' own listing tells of it.

#include <cstdint>
#include <string>
#include <vector>

namespace pexa::disk_image {

// The file system's number for a file (an NTFS MFT record, a FAT directory entry's address): opens it
// again without a path lookup.
using FileId = std::uint64_t;

// Windows' FILE_ATTRIBUTE_* bits, as a Windows listing reports them.
namespace windows_attribute {
inline constexpr std::uint32_t kReadOnly = 0x1;
inline constexpr std::uint32_t kHidden = 0x2;
inline constexpr std::uint32_t kSystem = 0x4;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;
inline constexpr std::uint32_t kSparse = 0x200;
inline constexpr std::uint32_t kReparsePoint = 0x400;
inline constexpr std::uint32_t kCompressed = 0x800;
inline constexpr std::uint32_t kOffline = 0x1000;
inline constexpr std::uint32_t kEncrypted = 0x4000;
inline constexpr std::uint32_t kRecallOnDataAccess = 0x400000;
}  // namespace windows_attribute

struct NamedStream {
  std::string name;  // "Zone.Identifier" of "setup.exe:Zone.Identifier"
  std::uint64_t size = 0;
};

struct ImageEntry {
  std::string name;  // as Windows shows it (the long name, UTF-8)
  FileId id = 0;
  bool isFolder = false;
  std::uint64_t size = 0;            // of the unnamed data stream; 0 for a folder
  std::uint32_t attributes = 0;      // windows_attribute bits
  std::uint32_t reparseTag = 0;      // of a reparse point (a cloud placeholder's 0x9000xxxA), else 0
  std::int64_t modified = 0;         // seconds since 1970 (UTC)
  std::vector<NamedStream> streams;  // the named data streams (NTFS only)

  [[nodiscard]] bool Has(std::uint32_t attribute) const { return (attributes & attribute) != 0; }
};

// An entry found by its path: the path as it stands on disk ("\Windows\System32\drivers"), each
// name spelled as stored, and the entry.
struct FoundEntry {
  std::string path;
  ImageEntry entry;
};

}  // namespace pexa::disk_image
