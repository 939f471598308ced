#pragma once
// Zip archives for samples: each entry deflated at level 6 and encrypted with the zip format's
// traditional (PKWARE) password scheme, which every unzip tool reads.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive/pack_source.h"

namespace pexa::archive {

struct ZipEntry {
  std::string name;   // the entry's name: '/'-separated folders, never absolute, never ".."
  PackSource source;  // the file whose content it holds, read block by block while packing
};

// Packing was stopped through its stop token.
class PackAborted : public PackError {
 public:
  using PackError::PackError;
};

// The entry name of a Windows-form path: the folders and the name without the drive, '/'-separated
// ("C:\Windows\system32\x.dll" → "Windows/system32/x.dll"). Empty when the path has a ".." component or
// no name, so that no entry can climb out of the folder it is unpacked into.
std::string EntryNameOf(std::string_view windowsPath);

// Writes the archive (replacing a file of that name: the name is removed, never written through, and
// the archive made anew where it stood, so a link planted at the name leads nowhere), streaming each source
// into it, so memory stays small whatever the files' sizes. `progress` gets the percent of all entries' bytes
// packed so far, 0 first and 100 last; packing stops with PackAborted once `stop` is requested (looked at
// after each percent). Throws PackError
// when the archive cannot be written or a source cannot be read whole (only a regular file is opened, and it
// must not shrink meanwhile: it is packed at the size it had when opened); an archive left
// half-written is removed.
void PackZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries,
             const std::string& password, const std::function<void(int percent)>& progress,
             std::stop_token stop = {});

}  // namespace pexa::archive
