#include "platform/file_streams.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "platform/mount_table.h"

namespace pexa::platform {
namespace {

constexpr std::string_view kStreamPrefix = "user.";
constexpr std::size_t kMostAttributeBytes = std::size_t{64} * 1024;  // XATTR_SIZE_MAX

// No *at form of the attribute calls: the folder's descriptor is named through /proc, which leads to the
// folder whatever the length of its path; the entry's own name is the last component, not followed.
std::string PathOf(const FileAt& entry) {
  return entry.folderFd >= 0 ? "/proc/self/fd/" + std::to_string(entry.folderFd) + "/" + entry.name.string()
                             : entry.name.string();
}

}  // namespace

bool ShowsStreamsAsAttributes(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::optional<MountEntry> mount = FindMount(ReadMountInfo(), std::filesystem::canonical(folder, ec));
  return mount && (mount->fsType == "fuseblk" || mount->fsType == "fuse");
}

std::vector<std::string> StreamNames(const FileAt& entry) {
  const std::string path = PathOf(entry);
  std::array<char, kMostAttributeBytes> list{};
  const ssize_t length = ::llistxattr(path.c_str(), list.data(), list.size());
  std::vector<std::string> names;
  for (ssize_t at = 0; at < length;) {
    const std::string_view name(list.data() + at);
    if (name.starts_with(kStreamPrefix) && name.size() > kStreamPrefix.size()) {
      names.emplace_back(name.substr(kStreamPrefix.size()));
    }
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return names;
}

int ReadStream(const FileAt& entry, const std::string& name, std::string& bytes) {
  const std::string path = PathOf(entry);
  const std::string attribute = std::string(kStreamPrefix) + name;
  bytes.resize(kMostAttributeBytes);
  const ssize_t length = ::lgetxattr(path.c_str(), attribute.c_str(), bytes.data(), bytes.size());
  if (length < 0) {
    const int error = errno;
    bytes.clear();
    return error;
  }
  bytes.resize(static_cast<std::size_t>(length));
  return 0;
}

}  // namespace pexa::platform
