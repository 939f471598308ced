/*
 * Recognises a stream path by splitting it at its last colon and then asking the drive: the whole
 * path must not resolve, the part before the colon must be a file, and the stream must not be
 * reported missing.
 */
#include "scanner/engine/stream_path.h"

#include <cerrno>

#include "platform/file_io.h"
#include "platform/file_streams.h"

namespace pexa::scanner {

std::optional<StreamPath> StreamOnDrive(const platform::DriveMap& drives, std::string_view path) {
  const std::size_t lastFolder = path.rfind('\\');
  const std::size_t colon = path.rfind(':');
  // The drive's own colon ("C:") is no stream's.
  if (colon == std::string_view::npos || colon <= 1 ||
      (lastFolder != std::string_view::npos && colon < lastFolder)) {
    return std::nullopt;
  }
  if (drives.Resolve(path)) {
    return std::nullopt;  // a file of that very name
  }
  // "C:\a.txt:x" has its last colon at index 8, which gives the file "C:\a.txt" and the stream
  // "x".
  StreamPath stream{std::string(path.substr(0, colon)), std::string(path.substr(colon + 1))};
  const std::optional<platform::ResolvedPath> file = drives.Resolve(stream.file);
  if (!file || platform::KindOf(file->native) != platform::FileKind::File) {
    return std::nullopt;
  }
  std::string bytes;
  // Only ENODATA says that the stream does not exist. After another read error the path still
  // counts as a stream.
  if (platform::ReadStream(file->native, stream.stream, bytes) == ENODATA) {
    return std::nullopt;
  }
  return stream;
}

std::string StreamNotRemovedReason(const StreamPath& stream) {
  return "a stream of " + stream.file +
         ", which the removal helper does not remove (it deletes whole files): remove the stream in Windows, "
         "or "
         "with setfattr -x user." +
         stream.stream + " on the file";
}

}  // namespace pexa::scanner
