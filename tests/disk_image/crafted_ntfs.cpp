#include "tests/disk_image/crafted_ntfs.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

namespace pexa::test {

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::uint64_t Little(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  }
  return value;
}

void PutLittle(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
  }
}

constexpr std::size_t kRecordSize = 1024;

// Where byte `at` of a file record or an index record is kept: in place, or for the last two bytes of
// each of its sectors, in the record's update sequence array (the sector holds the sequence number
// there instead).
std::size_t PlaceInRecord(const std::string& bytes, std::size_t at) {
  std::size_t record = at / 512 * 512;
  while (bytes.compare(record, 4, "FILE") != 0 && bytes.compare(record, 4, "INDX") != 0) {
    if (record == 0 || at - record >= 4096) {
      throw std::runtime_error("the bytes are in no file or index record");
    }
    record -= 512;
  }
  const std::size_t inRecord = at - record;
  if (inRecord % 512 < 510) {
    return at;
  }
  return record + Little(bytes, record + 4, 2) + 2 + 2 * (inRecord / 512) + inRecord % 512 - 510;
}

// The 8 bytes at `at` inside a record, as the record reads once its update sequence is applied.
std::uint64_t GetInRecord(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = value << 8 |
            static_cast<unsigned char>(bytes.at(PlaceInRecord(bytes, at + static_cast<std::size_t>(i))));
  }
  return value;
}

// Writes them so.
void PutInRecord(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes.at(PlaceInRecord(bytes, at + i)) = static_cast<char>(value >> (8 * i));
  }
}

constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kEnd = 0xFFFFFFFF;

// Keeps the first run of the non-resident attribute at `attribute` and follows it with one sparse run
// up to `size`, which it states as the data's allocated and real size.
void Inflate(std::string& bytes, std::size_t attribute, std::uint64_t size) {
  const std::uint64_t cluster = Little(bytes, 11, 2) * static_cast<unsigned char>(bytes[13]);
  const std::size_t runs = attribute + Little(bytes, attribute + 0x20, 2);
  const std::size_t end = attribute + Little(bytes, attribute + 4, 4);
  const auto header = static_cast<unsigned char>(bytes[runs]);
  const int lengthBytes = header & 0xF;
  const std::size_t firstRun = 1 + static_cast<std::size_t>(lengthBytes) + (header >> 4);
  const std::uint64_t firstClusters = Little(bytes, runs + 1, lengthBytes);
  const std::size_t sparseRun = runs + firstRun;
  if (sparseRun + 1 + 8 + 1 > end) {
    throw std::runtime_error("the data attribute has no room for one more run");
  }
  // The new run must keep clear of the record's update sequence (the last two bytes of a sector).
  if (sparseRun % 512 > 512 - 12) {
    throw std::runtime_error("the new run would straddle a sector's end");
  }
  const std::uint64_t clusters = size / cluster;
  bytes[sparseRun] = 0x08;  // a length of 8 bytes and no offset: sparse
  PutLittle(bytes, sparseRun + 1, clusters - firstClusters);
  bytes[sparseRun + 9] = 0;
  PutInRecord(bytes, attribute + 0x28, clusters * cluster);  // allocated
  PutInRecord(bytes, attribute + 0x30, clusters * cluster);  // real
}

}  // namespace

int RenameInPlace(const fs::path& image, std::u16string_view from, std::u16string_view to) {
  if (from.size() != to.size()) {
    throw std::invalid_argument("a name is renamed in place to one of the same length");
  }
  std::string bytes = ReadAll(image);
  const std::string needle = Utf16(from);
  const std::string replacement = Utf16(to);
  int count = 0;
  for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
    bytes.replace(at, replacement.size(), replacement);
    ++count;
  }
  WriteAll(image, bytes);
  return count;
}

void InflateFileSize(const fs::path& image, std::u16string_view name, std::uint64_t size) {
  std::string bytes = ReadAll(image);
  // Each file record ("FILE", 1 KiB, aligned) whose $FILE_NAME holds the name.
  for (std::size_t record = 0; record + kRecordSize <= bytes.size(); record += kRecordSize) {
    if (bytes.compare(record, 4, "FILE") != 0) {
      continue;
    }
    std::size_t data = 0;
    bool named = false;
    for (std::size_t at = record + Little(bytes, record + 0x14, 2); at + 8 < record + kRecordSize;) {
      const auto type = static_cast<std::uint32_t>(Little(bytes, at, 4));
      const std::uint64_t length = Little(bytes, at + 4, 4);
      if (type == kEnd || length == 0) {
        break;
      }
      if (type == kFileName && bytes[at + 8] == 0) {
        const std::size_t content = at + Little(bytes, at + 0x14, 2);
        const auto units = static_cast<std::size_t>(static_cast<unsigned char>(bytes[content + 0x40]));
        named = named || (units == name.size() && bytes.compare(content + 0x42, units * 2, Utf16(name)) == 0);
      }
      if (type == kData && bytes[at + 8] == 1 && bytes[at + 9] == 0) {
        data = at;
      }
      at += length;
    }
    if (named && data != 0) {
      Inflate(bytes, data, size);
      WriteAll(image, bytes);
      return;
    }
  }
  throw std::runtime_error("no file record with non-resident data is named so");
}

namespace {

// A copy of the record at `record` (a file or index record of `size` bytes) as it reads with its update
// sequence applied.
std::string FixedUp(const std::string& bytes, std::size_t record, std::size_t size) {
  std::string copy = bytes.substr(record, size);
  const std::size_t array = Little(copy, 4, 2);
  for (std::size_t sector = 1; sector * 512 <= size && array + 2 * sector + 1 < size; ++sector) {
    copy[sector * 512 - 2] = copy[array + 2 * sector];
    copy[sector * 512 - 1] = copy[array + 2 * sector + 1];
  }
  return copy;
}

// The entries of one index node (its header at `node` in `record`, a fixed-up copy that starts at
// `base` in the image), by name.
void NodeEntries(const std::string& record, std::size_t base, std::size_t node,
                 std::multimap<std::u16string, std::size_t>& entries) {
  for (std::size_t at = node + Little(record, node, 4); at + 16 <= record.size();) {
    const std::uint64_t length = Little(record, at + 8, 2);
    const std::uint64_t flags = Little(record, at + 12, 4);
    if ((flags & 2) != 0 || length < 16) {
      return;  // the last entry holds no name
    }
    const std::size_t key = at + 16;
    const auto units = static_cast<std::size_t>(static_cast<unsigned char>(record.at(key + 0x40)));
    std::u16string name;
    for (std::size_t i = 0; i < units; ++i) {
      name.push_back(static_cast<char16_t>(Little(record, key + 0x42 + 2 * i, 2)));
    }
    entries.emplace(std::move(name), base + at);
    at += length;
  }
}

// Every entry of every folder index in the image (those in file records and those in index records),
// by name: where each starts.
std::multimap<std::u16string, std::size_t> FolderIndexEntries(const std::string& bytes) {
  std::multimap<std::u16string, std::size_t> entries;
  for (std::size_t at = 0; at + 4096 <= bytes.size(); at += 512) {
    if (bytes.compare(at, 4, "INDX") == 0) {
      NodeEntries(FixedUp(bytes, at, 4096), at, 0x18, entries);
    } else if (bytes.compare(at, 4, "FILE") == 0 && at % kRecordSize == 0) {
      const std::string record = FixedUp(bytes, at, kRecordSize);
      for (std::size_t attribute = Little(record, 0x14, 2); attribute + 8 < kRecordSize;) {
        const auto type = static_cast<std::uint32_t>(Little(record, attribute, 4));
        const std::uint64_t length = Little(record, attribute + 4, 4);
        if (type == kEnd || length == 0) {
          break;
        }
        if (type == 0x90 && record[attribute + 8] == 0) {  // $INDEX_ROOT, resident
          NodeEntries(record, at, attribute + Little(record, attribute + 0x14, 2) + 0x10, entries);
        }
        attribute += length;
      }
    }
  }
  return entries;
}

// Where the one folder index entry named `name` starts.
std::size_t OnlyEntry(const std::multimap<std::u16string, std::size_t>& entries, std::u16string_view name) {
  const std::u16string key(name);
  if (entries.count(key) != 1) {
    throw std::runtime_error("not one folder index entry is named so");
  }
  return entries.find(key)->second;
}

}  // namespace

std::uint64_t FileReference(const fs::path& image, std::u16string_view name) {
  const std::string bytes = ReadAll(image);
  return GetInRecord(bytes, OnlyEntry(FolderIndexEntries(bytes), name));
}

void Repoint(const fs::path& image, std::u16string_view name, std::uint64_t reference) {
  std::string bytes = ReadAll(image);
  PutInRecord(bytes, OnlyEntry(FolderIndexEntries(bytes), name), reference);
  WriteAll(image, bytes);
}

void RepointMany(const fs::path& image, const std::vector<std::pair<std::u16string, std::u16string>>& links) {
  std::string bytes = ReadAll(image);
  const std::multimap<std::u16string, std::size_t> entries = FolderIndexEntries(bytes);
  std::vector<std::pair<std::size_t, std::uint64_t>> changes;
  changes.reserve(links.size());
  for (const auto& [name, target] : links) {
    changes.emplace_back(OnlyEntry(entries, name), GetInRecord(bytes, OnlyEntry(entries, target)));
  }
  for (const auto& [at, reference] : changes) {
    PutInRecord(bytes, at, reference);
  }
  WriteAll(image, bytes);
}

void StateVolumeSize(const fs::path& image, std::uint64_t size) {
  std::string bytes = ReadAll(image);
  if (bytes.compare(3, 8, "NTFS    ") != 0) {
    throw std::runtime_error("no NTFS boot sector at the image's start");
  }
  PutLittle(bytes, 0x28, size / Little(bytes, 11, 2) - 1);  // sectors, the backup boot sector left out
  WriteAll(image, bytes);
}

}  // namespace pexa::test
