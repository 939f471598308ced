#include "platform/user_homes.h"

#include <pwd.h>

#include <array>

namespace pexa::platform {

std::vector<std::filesystem::path> HomeFoldersOfOthers(unsigned uid) {
  std::vector<std::filesystem::path> homes;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* next = nullptr;
  ::setpwent();
  while (::getpwent_r(&entry, buffer.data(), buffer.size(), &next) == 0 && next != nullptr) {
    const std::filesystem::path home = std::filesystem::path(entry.pw_dir).lexically_normal();
    if (entry.pw_uid != uid && home.is_absolute() && home != "/") {
      homes.push_back(home);
    }
  }
  ::endpwent();
  return homes;
}

}  // namespace pexa::platform
