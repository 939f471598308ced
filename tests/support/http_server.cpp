#include "tests/support/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pexa::test {

int FreeLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(socket);
  return ntohs(address.sin_port);
}

HttpServer::HttpServer(std::filesystem::path root, int port) {
  const std::filesystem::path out = dir_ / "out.log";
  std::vector<std::string> arguments = {"/usr/bin/python3", "-u",          "-m",
                                        "http.server",      "--bind",      "127.0.0.1",
                                        "--directory",      root.string(), std::to_string(port)};
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ / "requests.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start the HTTP server");
  }
  pid_ = pid;
  // The server names its port once it listens: "Serving HTTP on 127.0.0.1 port 43567 ...".
  const std::regex listening("port ([0-9]+)");
  for (int attempt = 0; attempt < 600; ++attempt) {
    std::smatch match;
    const std::string said = ReadFile(out);
    if (std::regex_search(said, match, listening)) {
      port_ = std::stoi(match[1]);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the HTTP server ended before it listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the HTTP server did not start");
}

HttpServer::~HttpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<std::string> HttpServer::Requests() const {
  // Each request is logged as: 127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -
  const std::regex request("\"[A-Z]+ ([^ ]+) HTTP/[0-9.]+\"");
  std::vector<std::string> paths;
  std::istringstream log(ReadFile(dir_ / "requests.log"));
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    if (std::regex_search(line, match, request)) {
      paths.push_back(match[1]);
    }
  }
  return paths;
}

}  // namespace pexa::test
