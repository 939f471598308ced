#include "platform/locked_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/file_io.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBitLockerSignature = "-FVE-FS-";
constexpr std::size_t kSignatureOffset = 3;  // after the boot sector's jump instruction

bool HasHolder(const fs::path& sysEntry) {
  std::error_code ec;
  return !fs::is_empty(sysEntry / "holders", ec) && !ec;
}

// The first bytes of a block device, read without waiting (an empty drive answers at once); empty when
// it cannot be read or is no block device.
std::string FirstBytes(const fs::path& device) {
  const UniqueFd fd(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISBLK(st.st_mode)) {
    return {};
  }
  std::array<char, 16> bytes{};
  const ssize_t got = ::pread(fd.Get(), bytes.data(), bytes.size(), 0);
  return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : std::string();
}

}  // namespace

bool IsBitLockerBootSector(std::string_view firstBytes) {
  return firstBytes.substr(std::min(kSignatureOffset, firstBytes.size()), kBitLockerSignature.size()) ==
         kBitLockerSignature;
}

std::vector<LockedVolume> FindLockedVolumes(const fs::path& sysClassBlock, const fs::path& devFolder) {
  std::vector<LockedVolume> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(sysClassBlock, ec)) {
    const std::string name = entry.path().filename().string();
    if (HasHolder(entry.path())) {
      continue;  // unlocked, or otherwise in use below another device
    }
    std::string sectors;
    if (ReadFirstBytes(entry.path() / "size", 32, sectors) == 0 && sectors.starts_with("0")) {
      continue;  // no medium, or a loop device with nothing behind it: nothing to open
    }
    std::string deviceName = name;
    std::replace(deviceName.begin(), deviceName.end(), '!', '/');  // "cciss!c0d0" is /dev/cciss/c0d0
    const fs::path device = devFolder / deviceName;
    if (IsBitLockerBootSector(FirstBytes(device))) {
      found.push_back({device.string()});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const LockedVolume& a, const LockedVolume& b) { return a.device < b.device; });
  return found;
}

}  // namespace pexa::platform
