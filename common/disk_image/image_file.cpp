#include "common/disk_image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/disk_image/block_source.h"
#include "common/disk_image/qcow_source.h"
#include "common/disk_image/vhdi_source.h"
#include "common/disk_image/vmdk_source.h"

namespace pexa::disk_image {

namespace {

// Reads up to `length` bytes at `offset`; fewer at the end of the file.
ssize_t ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool StartsWith(std::string_view head, std::string_view magic) {
  return head.substr(0, magic.size()) == magic;
}

ImageFormat FormatOf(std::string_view head, std::string_view tail) {
  if (StartsWith(head, "QFI\xfb")) {
    return ImageFormat::Qcow2;
  }
  if (StartsWith(head, "vhdxfile")) {
    return ImageFormat::Vhdx;
  }
  if (StartsWith(head, "conectix") || StartsWith(tail, "conectix")) {
    return ImageFormat::Vhd;  // a dynamic VHD starts with its footer's copy, a fixed one only ends with it
  }
  if (StartsWith(head, "KDMV") || StartsWith(head, "COWD") || StartsWith(head, "# Disk DescriptorFile")) {
    return ImageFormat::Vmdk;
  }
  if (StartsWith(head, std::string_view("EVF\x09\x0d\x0a\xff\x00", 8)) ||
      StartsWith(head, std::string_view("LVF\x09\x0d\x0a\xff\x00", 8))) {
    return ImageFormat::Ewf;
  }
  return ImageFormat::Raw;
}

// The segments of a split raw image named by its first: "disk.001" (or "disk.000"), then each next
// number of the same width that exists beside it.
std::vector<std::string> SplitSegments(const std::filesystem::path& first) {
  const std::string name = first.string();
  const std::size_t dot = name.rfind('.');
  std::vector<std::string> segments{name};
  if (dot == std::string::npos || name.size() - dot < 4 || name.size() - dot > 6) {
    return segments;
  }
  const std::string digits = name.substr(dot + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos || std::stoul(digits) > 1) {
    return segments;
  }
  const std::size_t width = digits.size();
  for (unsigned long number = std::stoul(digits) + 1;; ++number) {
    std::string next = std::to_string(number);
    if (next.size() > width) {
      break;
    }
    next.insert(0, width - next.size(), '0');
    const std::string segment = name.substr(0, dot + 1) + next;
    struct stat st {};
    if (::stat(segment.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      break;
    }
    segments.push_back(segment);
  }
  return segments;
}

// Whether an E01 segment holds its whole chain of sections, from the file header to "done" (the last
// segment) or "next" (one of several). libewf opens a segment cut short and reads what it lost as
// zeros; the chain tells.
bool EwfSectionsComplete(int fd, std::uint64_t fileSize) {
  constexpr std::uint64_t kFileHeader = 13;
  constexpr std::size_t kDescriptor = 76;
  std::uint64_t at = kFileHeader;
  for (int sections = 0; sections < 1'000'000; ++sections) {
    char descriptor[kDescriptor];
    if (at + kDescriptor > fileSize ||
        ReadAt(fd, at, descriptor, kDescriptor) != static_cast<ssize_t>(kDescriptor)) {
      return false;
    }
    const std::string_view type(descriptor, ::strnlen(descriptor, 16));
    if (type == "done" || type == "next") {
      return true;
    }
    std::uint64_t next = 0;
    for (int i = 7; i >= 0; --i) {
      next = next << 8 | static_cast<unsigned char>(descriptor[16 + i]);
    }
    if (next <= at || next > fileSize) {
      return false;
    }
    at = next;
  }
  return false;
}

// Whether `file` is there but no regular file (a FIFO, a device, a folder): a library that opens it as
// a segment of the image would wait on it, or read it without end.
bool ThereButIrregular(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The segments libewf looks for beside the first of an E01 set: .E02 to .E99, then .EAA to .ZZZ, in the
// first one's letter case.
std::optional<std::filesystem::path> IrregularEwfSegment(const std::filesystem::path& first) {
  const std::string name = first.string();
  if (name.size() < 4 || name[name.size() - 4] != '.') {
    return std::nullopt;
  }
  const bool lower = name[name.size() - 3] >= 'a';
  for (int number = 2; number < 100 + 22 * 26 * 26; ++number) {
    std::string extension;
    if (number < 100) {
      extension = {'E', static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
    } else {
      const int k = number - 100;
      extension = {static_cast<char>('E' + k / 676), static_cast<char>('A' + k / 26 % 26),
                   static_cast<char>('A' + k % 26)};
    }
    if (lower) {
      for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    const std::filesystem::path segment = name.substr(0, name.size() - 3) + extension;
    struct stat st {};
    if (::stat(segment.c_str(), &st) != 0) {
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      return segment;
    }
  }
  return std::nullopt;
}

// The extent files a VMDK descriptor names ('RW 131072 FLAT "disk-flat.vmdk" 0'), where libvmdk
// opens them: by their last name, beside the descriptor; the first that is there but no regular file.
std::optional<std::filesystem::path> IrregularVmdkExtent(std::string_view descriptor,
                                                         const std::filesystem::path& file) {
  for (std::size_t start = 0; start < descriptor.size();) {
    const std::size_t end = std::min(descriptor.find('\n', start), descriptor.size());
    const std::string_view line = descriptor.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("RW ") && !line.starts_with("RDONLY ") && !line.starts_with("NOACCESS ")) {
      continue;
    }
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) {
      continue;
    }
    std::string_view named = line.substr(open + 1, close - open - 1);
    if (const std::size_t slash = named.find_last_of("/\\"); slash != std::string_view::npos) {
      named.remove_prefix(slash + 1);
    }
    const std::filesystem::path extent = file.parent_path() / std::string(named);
    if (!named.empty() && ThereButIrregular(extent)) {
      return extent;
    }
  }
  return std::nullopt;
}

// A VMDK's descriptor: the file itself when it is text, else the one a sparse extent's header
// places inside it. At most 64 KiB of it.
std::string VmdkDescriptor(int fd, std::string_view head) {
  constexpr std::uint64_t kLargest = std::uint64_t{64} * 1024;
  std::uint64_t offset = 0;
  std::uint64_t size = kLargest;
  if (StartsWith(head, "KDMV") && head.size() >= 44) {
    const auto le64 = [&](std::size_t at) {
      std::uint64_t value = 0;
      for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(head[at + static_cast<std::size_t>(i)]);
      }
      return value;
    };
    offset = le64(28) * 512;
    size = std::min(le64(36) * 512, kLargest);
  } else if (!StartsWith(head, "# Disk DescriptorFile")) {
    return {};
  }
  std::string descriptor(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ReadAt(fd, offset, descriptor.data(), descriptor.size());
  descriptor.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return descriptor;
}

// qcow2, VMDK, VHD and VHDX are read through their own libraries placed below The Sleuth Kit, which
// free every error they make (its readers of VMDK and VHD keep a handle per failed open and an error
// per failed read); raw, split raw and E01 it reads itself.
std::optional<common::Result<std::unique_ptr<BlockSource>>> OpenSource(ImageFormat format,
                                                                       const std::string& file) {
  switch (format) {
    case ImageFormat::Qcow2:
      return OpenQcow(file);
    case ImageFormat::Vmdk:
      return OpenVmdk(file);
    case ImageFormat::Vhd:
    case ImageFormat::Vhdx:
      return OpenVhdi(file, ImageFormatName(format));  // libvhdi reads both
    case ImageFormat::Raw:
    case ImageFormat::SplitRaw:
    case ImageFormat::Ewf:
      break;
  }
  return std::nullopt;
}

}  // namespace

common::Result<ImageFile> IdentifyImage(const std::filesystem::path& file) {
  // Not blocking: opening a FIFO would otherwise wait for a writer that may never come. Only a regular
  // file is read on.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return common::Error{error == ENOENT ? common::ErrorKind::NotFound : common::ErrorKind::Unreadable,
                         file.string() + ": " + std::strerror(error)};
  }
  struct stat st {};
  std::array<char, 512> head{};
  std::array<char, 512> tail{};
  ssize_t headLength = -1;
  ssize_t tailLength = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    headLength = ReadAt(fd, 0, head.data(), head.size());
    if (st.st_size >= 1024) {
      tailLength = ReadAt(fd, static_cast<std::uint64_t>(st.st_size) - tail.size(), tail.data(), tail.size());
    }
  }
  const int readError = errno;
  const bool ewfWhole = headLength >= 13 && FormatOf({head.data(), 13}, {}) == ImageFormat::Ewf &&
                        EwfSectionsComplete(fd, static_cast<std::uint64_t>(st.st_size));
  const bool vmdk = headLength >= 4 &&
                    FormatOf({head.data(), static_cast<std::size_t>(headLength)}, {}) == ImageFormat::Vmdk;
  const std::string descriptor =
      vmdk ? VmdkDescriptor(fd, {head.data(), static_cast<std::size_t>(headLength)}) : std::string();
  ::close(fd);
  if (!S_ISREG(st.st_mode)) {
    return common::Error{common::ErrorKind::Unreadable, file.string() + ": not a disk image file"};
  }
  if (headLength < 0 || tailLength < 0) {
    return common::Error{common::ErrorKind::Unreadable, file.string() + ": " + std::strerror(readError)};
  }
  if (headLength < 512) {
    return common::Error{common::ErrorKind::Damaged, file.string() + ": too short to be a disk image (" +
                                                         std::to_string(headLength) + " bytes)"};
  }
  ImageFile image;
  image.format = FormatOf({head.data(), static_cast<std::size_t>(headLength)},
                          {tail.data(), static_cast<std::size_t>(tailLength)});
  image.segments =
      image.format == ImageFormat::Raw ? SplitSegments(file) : std::vector<std::string>{file.string()};
  // Every VHD ends with its footer (a dynamic one starts with a copy): without it, the image was cut.
  if (image.format == ImageFormat::Vhd &&
      !StartsWith({tail.data(), static_cast<std::size_t>(tailLength)}, "conectix")) {
    return common::Error{
        common::ErrorKind::Damaged,
        file.string() + ": a truncated or damaged VHD image (the footer at its end is missing)"};
  }
  if (image.format == ImageFormat::Ewf && !ewfWhole) {
    return common::Error{
        common::ErrorKind::Damaged,
        file.string() + ": a truncated or damaged E01 image (its sections end before \"done\")"};
  }
  if (image.segments.size() > 1) {
    image.format = ImageFormat::SplitRaw;
  }
  const std::optional<std::filesystem::path> irregular =
      image.format == ImageFormat::Ewf    ? IrregularEwfSegment(file)
      : image.format == ImageFormat::Vmdk ? IrregularVmdkExtent(descriptor, file)
                                          : std::nullopt;
  if (irregular) {
    return common::Error{common::ErrorKind::Damaged,
                         file.string() + ": a part of the image, " + irregular->string() +
                             ", is not a regular file (a FIFO or a device is not read as one)"};
  }
  return image;
}

common::Result<TskImage> OpenDisk(const ImageFile& image) {
  const std::string& first = image.segments.front();
  TskImage disk;
  if (auto source = OpenSource(image.format, first)) {
    if (!*source) {
      return source->Failure();
    }
    disk = ImageOverSource(std::move(**source));
    if (disk == nullptr) {
      return common::Error{common::ErrorKind::Failed, first + ": " + TakeTskError()};
    }
  } else {
    std::vector<const char*> names;
    for (const std::string& segment : image.segments) {
      names.push_back(segment.c_str());
    }
    tsk_error_reset();
    const auto type = image.format == ImageFormat::Ewf ? TSK_IMG_TYPE_EWF_EWF : TSK_IMG_TYPE_RAW;
    disk.reset(tsk_img_open_utf8(static_cast<int>(names.size()), names.data(), type, 0));
    if (disk == nullptr) {
      const std::string why = TakeTskError();
      return common::Error{common::ErrorKind::Damaged, first + ": a damaged " +
                                                           std::string(ImageFormatName(image.format)) +
                                                           " image" + (why.empty() ? "" : " (" + why + ")")};
    }
  }
  if (disk->size <= 0) {
    return common::Error{
        common::ErrorKind::Damaged,
        first + ": the " + std::string(ImageFormatName(image.format)) + " image holds no disk"};
  }
  return disk;
}

}  // namespace pexa::disk_image
