#pragma once
// A service's device: a Unix socket in the runtime folder that carries device control requests, each a
// control code with a fixed 1024-byte input buffer, answered by one 1024-byte output buffer. Message
// boundaries are kept by the socket (sequenced packets), so a request never arrives in pieces. The
// device serves root peers, and the one user a service was started for: the peer's credentials are
// checked on every connection.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/file_io.h"

namespace pexa::platform {

inline constexpr std::size_t kDeviceBufferSize = 1024;
using DeviceBuffer = std::array<char, kDeviceBufferSize>;

struct DeviceRequest {
  std::uint32_t code = 0;
  DeviceBuffer input{};
};

// The caller's side: one open device, many requests over it.
class DeviceHandle {
 public:
  // Nothing when no service offers the device in that folder (or it cannot be reached).
  static std::optional<DeviceHandle> Open(const std::filesystem::path& runtimeDir,
                                          std::string_view deviceName);

  // Sends one request and waits for its answer; nothing when the device refused it or went away.
  [[nodiscard]] std::optional<DeviceBuffer> Control(std::uint32_t code, const DeviceBuffer& input) const;

 private:
  explicit DeviceHandle(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The service's side.
class DeviceServer {
 public:
  using Handler = std::function<DeviceBuffer(const DeviceRequest&)>;

  // Creates the device in the folder, replacing a stale one; nothing on failure. From here on SIGTERM
  // and SIGINT are held for Serve, so a stop that comes early is not lost. Without `servedUser` only
  // root may open the device; with it, that user may too (the folder is theirs and closed to others).
  static std::optional<DeviceServer> Create(const std::filesystem::path& runtimeDir,
                                            std::string_view deviceName,
                                            std::optional<unsigned> servedUser = std::nullopt);
  DeviceServer(DeviceServer&& other) noexcept = default;
  DeviceServer& operator=(DeviceServer&&) = delete;
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;
  // Removes the device.
  ~DeviceServer();

  // Serves any number of connections, each with any number of requests, until SIGTERM or SIGINT
  // arrives, or until `lifeline` (a pipe's read end; -1 for none) is closed at its other end. A peer
  // that is neither root nor the served user is disconnected before anything is read from it; a
  // malformed message ends its connection.
  void Serve(const Handler& handler, int lifeline = -1);

 private:
  DeviceServer(std::filesystem::path socketPath, UniqueFd listener, UniqueFd stopSignals,
               std::optional<unsigned> servedUser)
      : socketPath_(std::move(socketPath)),
        listener_(std::move(listener)),
        stopSignals_(std::move(stopSignals)),
        servedUser_(servedUser) {}

  [[nodiscard]] bool MayServe(int client) const;

  std::filesystem::path socketPath_;
  UniqueFd listener_;
  UniqueFd stopSignals_;
  std::optional<unsigned> servedUser_;
};

}  // namespace pexa::platform
