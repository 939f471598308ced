#pragma once
// A Windows-form path that names a named data stream of a file ("C:\Users\a\readme.txt:evil.exe"), as a
// scan reports the streams it examined: the file's path, a colon, the stream's name.

#include <optional>
#include <string>
#include <string_view>

#include "platform/drive_map.h"

namespace pexa::scanner {

struct StreamPath {
  std::string file;    // "C:\Users\a\readme.txt"
  std::string stream;  // "evil.exe"
};

// The file and stream a path names, when it names a stream that the file on the drive has; nothing for
// any other path, among them a file whose own name holds a colon (a Linux name can).
std::optional<StreamPath> StreamOnDrive(const platform::DriveMap& drives, std::string_view path);

// Why removal leaves a stream in place: the helper deletes whole files only, and a stream is part of a
// file that may be harmless.
std::string StreamNotRemovedReason(const StreamPath& stream);

}  // namespace pexa::scanner
