#pragma once
// The file pass over native folders: the walk only lists folders; the files of each folder are handed,
// a batch at a time, to a few threads that open them, read their heads and digest their executables in
// lanes, while what each is found to be is decided on the walking thread in walk order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "platform/file_io.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

// A walked executable opened for its examination: the bytes read so far, the descriptor standing after
// them, and the identity of its entry.
struct OpenedExecutable {
  platform::UniqueFd fd;
  // One page: no dearer to read than the two bytes of the header, and the digest's first block.
  std::array<unsigned char, 4096> headBytes{};
  std::size_t headSize = 0;
  std::uint64_t size = 0;  // as stated once it was opened: its digest reads no further
  std::optional<platform::FileIdentity> identity;

  [[nodiscard]] std::span<const unsigned char> Head() const { return {headBytes.data(), headSize}; }
};

// The file pass's first look at a walked file, which is opened once: a file below the size limit that
// starts with "MZ" is handed back to be digested (DigestOfRest). When its start cannot be read,
// `unreadable` says why (see UnreadableReason), for the walk to record in order.
std::optional<OpenedExecutable> OpenWalkedFile(const platform::FileAt& native, std::string& unreadable);

// Runs the file pass over the targets that lie on mapped drives.
void ExamineNativeFiles(const platform::DriveMap& drives, const std::vector<std::string>& targets,
                        const FilePassHooks& hooks);

}  // namespace pexa::scanner
