#include "tests/disk_image/crafted_ntfs.h"

#include <fstream>
#include <iterator>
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

// Writes the 8 bytes of `value` at `at` inside a file record or an index record, as the record reads
// once its update sequence is applied: the last two bytes of each of its sectors are kept in the
// sequence's array, and the sector holds the sequence number there instead.
void PutInRecord(std::string& bytes, std::size_t at, std::uint64_t value) {
  std::size_t record = at / 512 * 512;
  while (bytes.compare(record, 4, "FILE") != 0 && bytes.compare(record, 4, "INDX") != 0) {
    if (record == 0 || at - record >= 4096) {
      throw std::runtime_error("the bytes are in no file or index record");
    }
    record -= 512;
  }
  const std::size_t array = record + Little(bytes, record + 4, 2);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t inRecord = at + i - record;
    const std::size_t place =
        inRecord % 512 >= 510 ? array + 2 + 2 * (inRecord / 512) + inRecord % 512 - 510 : at + i;
    bytes.at(place) = static_cast<char>(value >> (8 * i));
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

// Where the folder index entries named `name` start: the copies of a $FILE_NAME that are no file
// record's attribute (whose resident header, 24 bytes before the key, begins with its type).
std::vector<std::size_t> IndexEntries(const std::string& bytes, std::u16string_view name) {
  std::vector<std::size_t> entries;
  const std::string needle = Utf16(name);
  for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
    if (at < 0x5A || static_cast<unsigned char>(bytes[at - 2]) != name.size()) {
      continue;
    }
    const std::size_t key = at - 0x42;
    if (Little(bytes, key - 0x18, 4) == kFileName) {
      continue;
    }
    entries.push_back(key - 0x10);
  }
  return entries;
}

}  // namespace

std::uint64_t FileReference(const fs::path& image, std::u16string_view name) {
  const std::string bytes = ReadAll(image);
  const std::vector<std::size_t> entries = IndexEntries(bytes, name);
  if (entries.empty()) {
    throw std::runtime_error("no folder index entry is named so");
  }
  return Little(bytes, entries.front(), 8);
}

void Repoint(const fs::path& image, std::u16string_view name, std::uint64_t reference) {
  std::string bytes = ReadAll(image);
  const std::vector<std::size_t> entries = IndexEntries(bytes, name);
  if (entries.size() != 1) {
    throw std::runtime_error("not one folder index entry is named so");
  }
  PutInRecord(bytes, entries.front(), reference);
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
