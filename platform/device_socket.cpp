#include "platform/device_socket.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/peer_credentials.h"

namespace pexa::platform {
namespace {

constexpr std::size_t kRequestSize = sizeof(std::uint32_t) + kDeviceBufferSize;
// A stuck service must not freeze its caller for ever.
constexpr timeval kAnswerTimeout{30, 0};

std::optional<sockaddr_un> AddressOf(const std::filesystem::path& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socketPath.string();
  if (text.size() >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// One message from a connection: the request, or nothing when the peer closed or sent something else.
std::optional<DeviceRequest> Receive(int fd) {
  std::array<char, kRequestSize> message{};
  ssize_t n = 0;
  do {
    n = ::recv(fd, message.data(), message.size(), MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(kRequestSize)) {
    return std::nullopt;
  }
  DeviceRequest request;
  std::memcpy(&request.code, message.data(), sizeof request.code);
  std::memcpy(request.input.data(), message.data() + sizeof request.code, kDeviceBufferSize);
  return request;
}

// The stop signals as a descriptor, so the serving loop can wait for them beside its sockets.
UniqueFd StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  return UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

}  // namespace

std::optional<DeviceHandle> DeviceHandle::Open(const std::filesystem::path& runtimeDir,
                                               std::string_view deviceName) {
  const auto address = AddressOf(runtimeDir / deviceName);
  if (!address) {
    return std::nullopt;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.Valid() ||
      ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &kAnswerTimeout, sizeof kAnswerTimeout) != 0) {
    return std::nullopt;
  }
  return DeviceHandle(std::move(fd));
}

std::optional<DeviceBuffer> DeviceHandle::Control(std::uint32_t code, const DeviceBuffer& input) const {
  std::array<char, kRequestSize> message{};
  std::memcpy(message.data(), &code, sizeof code);
  std::memcpy(message.data() + sizeof code, input.data(), kDeviceBufferSize);
  ssize_t n = 0;
  do {
    n = ::send(fd_.Get(), message.data(), message.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(message.size())) {
    return std::nullopt;
  }
  DeviceBuffer output{};
  do {
    n = ::recv(fd_.Get(), output.data(), output.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    return std::nullopt;
  }
  return output;
}

std::optional<DeviceServer> DeviceServer::Create(const std::filesystem::path& runtimeDir,
                                                 std::string_view deviceName,
                                                 std::optional<unsigned> servedUser) {
  const std::filesystem::path socketPath = runtimeDir / deviceName;
  const auto address = AddressOf(socketPath);
  if (!address) {
    return std::nullopt;
  }
  UniqueFd stopSignals = StopSignals();
  UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!listener.Valid() || !stopSignals.Valid()) {
    return std::nullopt;
  }
  // The caller holds the service's run lock, so a socket left here belongs to a process that is gone.
  ::unlink(socketPath.c_str());
  // Opening a socket needs write access to it: open to all when a user is served, since their folder
  // keeps everyone else out and the peer check keeps out whoever gets in anyway.
  const mode_t oldMask = ::umask(servedUser ? 0 : 077);
  const bool bound =
      ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(listener.Get(), SOMAXCONN) != 0) {
    return std::nullopt;
  }
  return DeviceServer(socketPath, std::move(listener), std::move(stopSignals), servedUser);
}

bool DeviceServer::MayServe(int client) const {
  const std::optional<UserId> peer = PeerUserId(client);
  return peer && (*peer == 0 || (servedUser_ && *peer == *servedUser_));
}

DeviceServer::~DeviceServer() {
  if (listener_.Valid()) {
    ::unlink(socketPath_.c_str());
  }
}

void DeviceServer::Serve(const Handler& handler, int lifeline) {
  constexpr std::size_t kFirstClient = 3;  // after the stop signals, the lifeline and the listener
  // Connections are few (one per scanner); a peer that opens more, or a descriptor limit it chose, must
  // not make the loop spin on a listener it cannot accept from.
  constexpr std::size_t kMostClients = 16;
  std::vector<UniqueFd> clients;
  bool outOfDescriptors = false;
  while (true) {
    const bool listening = clients.size() < kMostClients && !outOfDescriptors;
    // A negative descriptor is not polled: without a lifeline that place stays quiet, and so does the
    // listener while no more clients are taken.
    std::vector<pollfd> waits{{stopSignals_.Get(), POLLIN, 0},
                              {lifeline, POLLIN, 0},
                              {listening ? listener_.Get() : -1, POLLIN, 0}};
    for (const UniqueFd& client : clients) {
      waits.push_back({client.Get(), POLLIN, 0});
    }
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Nothing is ever written into the lifeline: anything on it means its writer is gone.
    if (waits[0].revents != 0 || waits[1].revents != 0) {
      return;
    }
    if ((waits[2].revents & POLLIN) != 0) {
      UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      // Out of descriptors: nothing more is accepted until a client leaves.
      outOfDescriptors =
          !client.Valid() && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
      if (client.Valid() && MayServe(client.Get())) {
        clients.push_back(std::move(client));
      }
    }
    // Walk the clients polled this round from the back, so that closing one keeps the others' places.
    for (std::size_t i = waits.size(); i-- > kFirstClient;) {
      if (waits[i].revents == 0) {
        continue;
      }
      const std::size_t index = i - kFirstClient;
      const std::optional<DeviceRequest> request = Receive(clients[index].Get());
      // Never waits for a peer that does not read its answers: it loses its connection instead.
      const bool answered =
          request && ::send(clients[index].Get(), handler(*request).data(), kDeviceBufferSize,
                            MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(kDeviceBufferSize);
      if (!answered) {
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
        outOfDescriptors = false;
      }
    }
  }
}

}  // namespace pexa::platform
