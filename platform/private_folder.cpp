#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/file_io.h"

namespace pexa::platform {

PrivateFolder PrivateFolder::Create(const std::filesystem::path& parent, std::string_view prefix,
                                    int& error) {
  std::filesystem::path path = MakePrivateFolder(parent, error, prefix);
  if (path.empty()) {
    return {{}, UniqueFd()};
  }
  // Held open at once, and checked to be the folder just made (ours, closed to others): whatever stands
  // at its path later, files made through the descriptor go into it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    error = errno;
    return {{}, UniqueFd()};
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = EPERM;
    return {{}, UniqueFd()};
  }
  return {std::move(path), std::move(fd)};
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)), kept_(other.kept_) {}

PrivateFolder::~PrivateFolder() {
  if (Valid() && !kept_) {
    // Nothing is left to report to on the way out: a folder that cannot go stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace pexa::platform
