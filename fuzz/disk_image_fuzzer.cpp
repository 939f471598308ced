// The image layer on a file of any content: opened by its content (raw, E01, VMDK, VHD, VHDX, qcow2;
// partition tables; NTFS, FAT and exFAT; BitLocker tried with a fixed password), then every readable
// file system walked a few levels deep, each file and stream read and placed on the disk. What holds
// for every input: a failure says why, every partition either reads or has its reason, and no read
// gives more than it was asked for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "fuzz/check.h"
#include "fuzz/entry_point.h"
#include "fuzz/scratch_folder.h"

namespace {

using pexa::disk_image::FileId;
using pexa::disk_image::ImageFileSystem;
using pexa::fuzz::Check;

constexpr int kDepth = 4;
constexpr std::size_t kEntries = 256;  // per input, so a huge made-up folder cannot stall the run

void ReadSome(const ImageFileSystem& fs, FileId id, std::string_view stream, std::uint64_t size) {
  std::vector<std::byte> buffer(4096);
  for (const std::uint64_t offset : {std::uint64_t{0}, size / 2, size > 10 ? size - 10 : 0}) {
    const auto read = fs.Read(id, stream, offset, buffer);
    if (read.Ok()) {
      Check(*read <= buffer.size(), "a read gives no more than its buffer");
    } else {
      Check(!read.Failure().text.empty(), "a failed read says why");
    }
  }
}

void Walk(const ImageFileSystem& fs, FileId folder, int depth, std::size_t& visited) {
  const auto entries = fs.List(folder);
  if (!entries.Ok()) {
    Check(!entries.Failure().text.empty(), "a folder that cannot be listed says why");
    return;
  }
  for (const auto& entry : *entries) {
    if (++visited > kEntries) {
      return;
    }
    Check(!entry.name.empty(), "a listed entry has a name");
    Check(entry.name.find_first_of("\\/") == std::string::npos, "a listed name holds no path separator");
    (void)fs.DataOffset(entry.id);
    if (entry.isFolder) {
      if (depth < kDepth && entry.id != folder) {
        Walk(fs, entry.id, depth + 1, visited);
      }
      continue;
    }
    ReadSome(fs, entry.id, {}, entry.size);
    for (const auto& stream : entry.streams) {
      ReadSome(fs, entry.id, stream.name, stream.size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pexa::fuzz::ScratchFolder folder;
  // A VMDK names its extent file in its descriptor: the corpus's VMDK was made as "fuzz.vmdk".
  const auto file = folder.Write("fuzz.vmdk", pexa::fuzz::AsText(data, size));
  std::vector<pexa::disk_image::BitLockerKey> keys;
  keys.push_back({pexa::disk_image::KeyKind::Password, pexa::disk_image::Secret("pexa-fuzz-corpus"), {}});
  const auto image = pexa::disk_image::DiskImage::Open(file, keys);
  if (!image.Ok()) {
    Check(!image.Failure().text.empty(), "an image that does not open says why");
    return 0;
  }
  std::size_t visited = 0;
  for (const auto& partition : image->Partitions()) {
    const auto fs = partition.letter != 0 ? image->FileSystem(partition.letter) : nullptr;
    Check((fs != nullptr) != partition.unreadable.has_value() || partition.letter == 0,
          "a lettered partition reads or says why not");
    if (fs == nullptr) {
      continue;
    }
    Walk(*fs, fs->RootId(), 0, visited);
    for (const char* path : {"\\Windows\\System32", "\\windows\\SYSTEM32\\config\\SAM", "\\..\\x", "\\"}) {
      const auto found = fs->Find(path);
      Check(found.Ok() || !found.Failure().text.empty(), "a lookup that fails says why");
    }
  }
  return 0;
}
