#pragma once
// The named data streams of an NTFS file ("readme.txt:evil.exe"), as ntfs-3g shows them by default: each
// stream is an extended attribute of the file in the "user." namespace, its value the stream's bytes.
// The kernel passes at most 64 KiB of an attribute, so a larger stream cannot be read this way.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace pexa::platform {

// Whether the file system holding `folder` is one that ntfs-3g serves (FUSE), the one that shows streams
// as attributes.
bool ShowsStreamsAsAttributes(const std::filesystem::path& folder);

// The names of the entry's streams (the entry itself, no link followed); none where it has none.
std::vector<std::string> StreamNames(const FileAt& entry);

// The bytes of one stream; 0, or the errno (ERANGE for a stream over 64 KiB, ENODATA for none).
int ReadStream(const FileAt& entry, const std::string& name, std::string& bytes);

}  // namespace pexa::platform
