#include "tests/support/ftp_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pexa::test {
namespace {

const char* ModeName(FtpServer::Mode mode) {
  switch (mode) {
    case FtpServer::Mode::Normal:
      return "normal";
    case FtpServer::Mode::RefuseLogin:
      return "refuse-login";
    case FtpServer::Mode::ReadOnly:
      return "read-only";
    case FtpServer::Mode::NoFolder:
      return "no-folder";
    case FtpServer::Mode::Stall:
      return "stall";
  }
  return "normal";
}

}  // namespace

FtpServer::FtpServer(Mode mode) {
  std::filesystem::create_directories(root_);
  const std::filesystem::path portFile = dir_ / "port";
  std::vector<std::string> arguments = {"/usr/bin/python3",
                                        std::string(PEXA_SOURCE_DIR) + "/tools/dev-servers/ftp_server.py",
                                        "--root",
                                        root_.string(),
                                        "--user",
                                        kUser,
                                        "--password",
                                        kPassword,
                                        "--mode",
                                        ModeName(mode),
                                        "--port-file",
                                        portFile.string(),
                                        "--log",
                                        (dir_ / "commands.log").string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start the FTP server");
  }
  pid_ = pid;
  // The server writes its port once it listens; give up if it dies first.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (std::filesystem::exists(portFile)) {
      port_ = std::stoi(ReadFile(portFile));
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the FTP server ended before it listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the FTP server did not start");
}

FtpServer::~FtpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> FtpServer::Files(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FtpServer::Log() const {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(dir_ / "commands.log"));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string FtpServer::VendorSection() const {
  return "[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(port_) + "\nUser=" + kUser +
         "\nPassword=" + kPassword + "\n";
}

}  // namespace pexa::test
