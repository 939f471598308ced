/*
 * Runs a server as a child process for a test and learns its port from a file the server writes.
 * The main constructor spawns the command, then polls the file and the child in turn, until a port
 * appears, the child ends or the time runs out; the script constructor only builds a Launch and
 * delegates to it. The destructor stops and reaps the child. Two free functions pick an unused
 * loopback port and connect to one.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

ServerProcess::Launch DevServer(const std::string& script, const std::vector<std::string>& arguments,
                                const std::filesystem::path& portFile) {
  ServerProcess::Launch launch{
      .name = script,
      .command = {"/usr/bin/python3", std::string(PEXA_SOURCE_DIR) + "/tools/dev-servers/" + script},
      .portFile = portFile,
      .portPattern = "^([0-9]+)\n",
  };
  launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
  return launch;
}

}  // namespace

int FreeLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the kernel choose a free one; getsockname then reads back its
  // choice.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(socket);
  // The socket is closed by now, so the number is only a hint: another process may take the port
  // before the caller uses it.
  return ntohs(address.sin_port);
}

int ConnectToLoopback(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

ServerProcess::ServerProcess(const Launch& launch) {
  // posix_spawn wants writable strings, so argv points into this copy, which must stay unchanged
  // until the spawn.
  std::vector<std::string> command = launch.command;
  std::vector<char*> argv;
  argv.reserve(command.size());
  for (std::string& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!launch.errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, launch.errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  // There is no search of PATH: the command must hold at least the program's path as its first
  // element.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + launch.name);
  }
  pid_ = pid;
  // The server names its port once it listens; give up if it dies first.
  const std::regex listening(launch.portPattern);
  // 600 rounds with 50 ms pauses give the server about 30 seconds.
  for (int attempt = 0; attempt < 600; ++attempt) {
    std::smatch match;
    const std::string said = ReadFile(launch.portFile);
    // With the pattern "^([0-9]+)\n", a file holding "41" does not match yet, while "4123\n" gives
    // 4123.
    if (std::regex_search(said, match, listening)) {
      port_ = std::stoi(match[1]);
      return;
    }
    int status = 0;
    // This also reaps the child, after which its pid may be reused and must not be signalled.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error(launch.name + " ended before it listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // A constructor that throws gets no destructor call, so the child is ended and reaped before
  // this.
  throw std::runtime_error(launch.name + " did not start");
}

ServerProcess::ServerProcess(const std::string& script, const std::vector<std::string>& arguments,
                             const std::filesystem::path& portFile)
    : ServerProcess(DevServer(script, arguments, portFile)) {}

ServerProcess::~ServerProcess() {
  // kill treats 0 and negative numbers as groups of processes, so they must not reach it.
  if (pid_ <= 0) {
    return;
  }
  // SIGTERM lets a server end its own way; one that does not (the signal ignored, blocked in a mask it
  // inherited, or the process stopped) would leave the test waiting forever, so SIGKILL follows.
  ::kill(pid_, SIGTERM);
  // About 10 seconds of grace, in 50 ms steps.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace pexa::test
