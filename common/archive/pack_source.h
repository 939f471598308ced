#pragma once
// A file to be packed for the vendor, and how it may be opened. A file a user names or lists is read
// below the root of the drive it lies on, so a symbolic link cannot hand a program run as root a file
// from elsewhere (C:\Users\bob\evil.exe -> /etc/shadow is not sent); a file found by a run earlier is
// sent only while it is still that very file.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "platform/file_io.h"

namespace pexa::archive {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PackSource {
  // Implicit, so that a path of the program's own (its fingerprint list) is a source as it stands.
  PackSource(std::filesystem::path file) : path(std::move(file)) {}
  PackSource(const char* file) : path(file) {}

  std::filesystem::path path;  // the file, native
  // The folder it is read below (its drive's root), with no link leading out; none: read at its path.
  std::optional<std::filesystem::path> beneath;
  platform::LinksBeneath links = platform::LinksBeneath::StayingInside;
  // When given, only the file with this identity is read: what was examined, not what stands there now.
  std::optional<platform::FileIdentity> expected;
};

// The native file as a source on the drive that holds it (the deepest drive folder holding the path as
// written), to be read below that drive's root. The host's root ("/", Wine's Z:) holds every file of
// the system, so staying inside it means nothing: a file there, or on no drive of the map, is read from
// "/" with no symbolic link followed on the way.
PackSource OnDrive(const platform::DriveMap& drives, const std::filesystem::path& native,
                   std::optional<platform::FileIdentity> expected = std::nullopt);

// Opens the source, a regular file, for reading; an invalid descriptor with the reason in words
// ("A symbolic link on the way leads out of the drive") when it may not or cannot be read.
platform::UniqueFd OpenPackSource(const PackSource& source, platform::OpenedFile& opened,
                                  std::string& reason);

}  // namespace pexa::archive
