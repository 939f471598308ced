/*
 * Follows the map of a qcow2 image from its header to the L1 table, from there to the L2 tables
 * and on to their entries, and stops at the first thing that does not fit the file. The answer is
 * a phrase for the caller to put in its message, or nothing. Numbers from the header are bounded
 * before they shift a value or size a buffer, so the order of the checks matters.
 */
#include "common/disk_image/qcow_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pexa::disk_image {

namespace {

constexpr std::uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ULL;  // bits 9 to 55 of an L1 or L2 entry
constexpr std::uint64_t kCompressed = 1ULL << 62;
constexpr std::uint32_t kLargestL1 = 32 * 1024 * 1024 / 8;  // as qemu allows

// Each step moves the value up one byte, so 00 01 00 00 gives 65536; more than 8 bytes would push
// the first ones out.
std::uint64_t BigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

class File {
 public:
  explicit File(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {}
  ~File() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] bool Open() const { return fd_ >= 0; }
  [[nodiscard]] std::uint64_t Size() const {
    struct stat st {};
    // A failed fstat counts as an empty file, so an L1 offset above 0 is then refused.
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // All or nothing: short reads are continued, and meeting the file's end first gives false. A
  // length of 0 succeeds without a read, which lets an empty L1 table through.
  bool Read(std::uint64_t offset, unsigned char* out, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> QcowLayoutProblem(const std::filesystem::path& path) {
  const File file(path);
  if (!file.Open()) {
    // errno is still the one open() left, as Open() only looks at fd_.
    return std::string(std::strerror(errno));
  }
  const std::uint64_t fileSize = file.Size();
  unsigned char header[48];
  if (!file.Read(0, header, sizeof header)) {
    return std::string("its header is cut short");
  }
  const std::uint64_t version = BigEndian(header + 4, 4);
  const std::uint64_t clusterBits = BigEndian(header + 20, 4);
  const std::uint64_t l1Size = BigEndian(header + 36, 4);
  const std::uint64_t l1Offset = BigEndian(header + 40, 8);
  if (version < 2 || version > 3) {
    return "version " + std::to_string(version) + " is not qcow2";
  }
  // Keeps the shift below defined and the L2 buffer between 512 bytes and 2 MiB.
  if (clusterBits < 9 || clusterBits > 21) {
    return "a cluster size of 2^" + std::to_string(clusterBits) + " bytes";
  }
  const std::uint64_t clusterSize = std::uint64_t{1} << clusterBits;
  // The offset is compared first so that the subtraction cannot wrap. In a file of 1000 bytes with
  // the table at 960, 5 entries (40 bytes) just fit and 6 do not.
  if (l1Size > kLargestL1 || l1Offset > fileSize || l1Size * 8 > fileSize - l1Offset) {
    return std::string("its L1 table lies past the file's end");
  }
  std::vector<unsigned char> l1(static_cast<std::size_t>(l1Size * 8));
  if (!file.Read(l1Offset, l1.data(), l1.size())) {
    return std::string("its L1 table cannot be read");
  }
  // A compressed entry keeps its offset in the low bits and a sector count above it, and the split
  // moves with the cluster size: 64 KiB clusters (16 bits) leave 62 - 8 = 54 bits for the offset.
  const std::uint64_t compressedOffsetBits = 62 - (clusterBits - 8);
  // An L2 table fills exactly one cluster, so this one buffer serves them all in turn.
  std::vector<unsigned char> l2(static_cast<std::size_t>(clusterSize));
  for (std::uint64_t i = 0; i < l1Size; ++i) {
    const std::uint64_t l2Offset = BigEndian(&l1[i * 8], 8) & kOffsetMask;
    // Zero means no L2 table was allocated for this range, so there is nothing to check.
    if (l2Offset == 0) {
      continue;
    }
    if (l2Offset > fileSize || clusterSize > fileSize - l2Offset ||
        !file.Read(l2Offset, l2.data(), l2.size())) {
      return "L2 table " + std::to_string(i) + " lies past the file's end (a truncated image)";
    }
    for (std::uint64_t j = 0; j < clusterSize / 8; ++j) {
      const std::uint64_t entry = BigEndian(&l2[j * 8], 8);
      // Tested before kOffsetMask is applied, because a compressed entry need not start on a
      // 512-byte boundary and the mask would drop its low bits.
      if ((entry & kCompressed) != 0) {
        const std::uint64_t offset = entry & ((std::uint64_t{1} << compressedOffsetBits) - 1);
        if (offset >= fileSize) {
          return std::string("a compressed cluster lies past the file's end (a truncated image)");
        }
        continue;
      }
      const std::uint64_t offset = entry & kOffsetMask;
      // Offset 0 is an unallocated cluster with no bytes in the file. A cluster that ends exactly
      // at the file's end passes.
      if (offset != 0 && (offset > fileSize || clusterSize > fileSize - offset)) {
        return std::string("a data cluster lies past the file's end (a truncated image)");
      }
    }
  }
  return std::nullopt;
}

}  // namespace pexa::disk_image
