#include "scanner/engine/hibernation.h"

#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace pexa::scanner {

SavedSession ReadSavedSession(const platform::DriveMap& drives, char letter) {
  const std::optional<platform::ResolvedPath> file =
      drives.Resolve(std::string{letter, ':', '\\'} + "hiberfil.sys");
  if (!file) {
    return SavedSession::NoFile;
  }
  std::string head;
  if (platform::ReadFirstBytes(file->native, 4, head) != 0 || head.size() < 4) {
    return SavedSession::Unknown;
  }
  if (head == "hibr" || head == "HIBR") {
    return SavedSession::Saved;
  }
  if (head == "RSTR") {
    return SavedSession::Resuming;
  }
  if (head == "wake" || head == "WAKE" || head == std::string_view("\0\0\0\0", 4)) {
    return SavedSession::Cleared;
  }
  return SavedSession::Unknown;
}

}  // namespace pexa::scanner
