#pragma once
// The force-delete device's one request, as the scanner writes it and the helper reads it: the control
// code, and the input buffer holding a Windows-form path, zero-terminated at its start, then, when the
// scanner knows which file it found there, that file's identity. The helper links this unit and the
// platform layer only, never the engine.
//
// Input buffer layout (fixed size, zero-filled):
//   path bytes, 0                           the Windows-form path
//   kIdentityMarker, device, inode          optional; device and inode as little-endian 64-bit numbers
// A buffer with only zeros after the path carries no identity: any entry at the path may go.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/device_socket.h"
#include "platform/entry_beneath.h"

namespace pexa::deleterequest {

// The usual device control-code layout: device type in bits 16-31, access in 14-15, function in 2-13,
// transfer method in 0-1.
constexpr std::uint32_t MakeControlCode(std::uint32_t deviceType, std::uint32_t function,
                                        std::uint32_t method, std::uint32_t access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// Buffered method, any access.
inline constexpr std::uint32_t kDeleteFileControlCode = MakeControlCode(0x8811, 0x802, 0, 0);
static_assert(kDeleteFileControlCode == 0x88112008);

inline constexpr const char* kDeviceName = "DELETEFILE_DeviceName";

// The byte after the path's zero that announces an identity record (version 1 of the record).
inline constexpr char kIdentityMarker = 0x01;

// The answer when the file went; every other answer means it did not, and says why ("refused: a
// symbolic link on the path", "failed: Read-only file system").
inline constexpr std::string_view kDeletedAnswer = "deleted";

// The reason in an answer that is not kDeletedAnswer, for the user: the answer without its "refused: "
// or "failed: " prefix.
std::string ReasonOf(std::string_view answer);

struct DeleteRequest {
  std::string path;
  std::optional<platform::FileIdentity> identity;
};

// The input buffer; nothing when the path holds a zero byte or the request does not fit (a path cut
// short, or sent without the identity the caller knows, would name another file).
std::optional<platform::DeviceBuffer> Encode(const DeleteRequest& request);

// The request in a buffer, or why it is refused (Damaged, "the path has no terminating zero").
common::Result<DeleteRequest> Decode(const platform::DeviceBuffer& input);

}  // namespace pexa::deleterequest
