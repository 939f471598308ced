/*
 * Walks the process-wide cursor of the user database from start to end, so two walks at once would
 * take entries from each other.
 */
#include "platform/user_homes.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace pexa::platform {

std::optional<std::vector<std::filesystem::path>> HomeFoldersOfOthers(unsigned uid) {
  std::vector<std::filesystem::path> homes;
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* next = nullptr;
  ::setpwent();
  while (true) {
    const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &next);
    // Growth stops at 1 MiB: an entry still too large ends in the failure below.
    if (error == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);  // the same entry again, with room for it
      continue;
    }
    if (error == ENOENT || (error == 0 && next == nullptr)) {
      break;  // the end of the database
    }
    if (error != 0) {
      ::endpwent();
      return std::nullopt;
    }
    // Normalized before the test, so "/home/.." becomes "/" and is left out.
    const std::filesystem::path home = std::filesystem::path(entry.pw_dir).lexically_normal();
    if (entry.pw_uid != uid && home.is_absolute() && home != "/") {
      homes.push_back(home);
    }
  }
  ::endpwent();
  return homes;
}

}  // namespace pexa::platform
