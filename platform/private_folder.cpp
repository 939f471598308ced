#include "platform/private_folder.h"

#include <system_error>
#include <utility>

#include "platform/file_io.h"

namespace pexa::platform {

PrivateFolder PrivateFolder::Create(const std::filesystem::path& parent, std::string_view prefix,
                                    int& error) {
  return PrivateFolder(MakePrivateFolder(parent, error, prefix));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder::~PrivateFolder() {
  if (Valid()) {
    // Nothing is left to report to on the way out: a folder that cannot go stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace pexa::platform
