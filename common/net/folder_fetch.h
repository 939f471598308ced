#pragma once
// The update site as a folder (a USB stick holding a published site, reached as a file:// address):
// one file of it copied into place the way a download arrives, with the same result and events as a
// network transfer. The copy streams into a temporary file beside the target and
// takes the target's name only when complete; the size the folder gives for the file when it is opened
// stands where a server's announced length would.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/net/transfer.h"

namespace pexa::net {

// The folder a file:// address names ("file:///media/stick/site/" or "file://localhost/..."), with
// percent-escapes undone; nothing for any other address, another host, or a path that is not absolute.
std::optional<std::filesystem::path> FolderOfFileUrl(std::string_view url);

// The file:// address of a folder, ending in "/", with every byte outside [A-Za-z0-9/._~-] escaped.
std::string FileUrlOf(const std::filesystem::path& folder);

// Copies `source` (a regular file; anything else fails without being opened) to `target`, at most `cap`
// bytes, on the worker thread of a BackgroundTask: `post` hands the events to the caller's thread, and a
// stop request ends the copy as Aborted, leaving `target` as it was.
TransferResult CopyFromFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::int64_t cap, const TransferEvents& events, std::stop_token stop,
                              const std::function<void(std::function<void()>)>& post);

}  // namespace pexa::net
