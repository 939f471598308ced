/*
 * Runs the ftp_server.py script as a child process and observes it through files. The private
 * temporary folder holds the port file, the command log, the release file and the served root, all
 * named on the command line. Files and Log therefore need no FTP connection: they read the disk
 * afresh on each call, so results can grow while an upload runs.
 */
#include "tests/support/ftp_server.h"

#include <algorithm>
#include <sstream>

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
    case FtpServer::Mode::Slow:
      return "slow";
    case FtpServer::Mode::NoEpsv:
      return "no-epsv";
    case FtpServer::Mode::HoldPort:
      return "hold-port";
  }
  // Without a default case, compilers can warn about an unhandled mode; this covers values outside
  // the enumeration.
  return "normal";
}

}  // namespace

FtpServer::FtpServer(Mode mode) {
  std::filesystem::create_directories(root_);
  const std::filesystem::path portFile = dir_ / "port";
  process_ = std::make_unique<ServerProcess>(
      "ftp_server.py",
      std::vector<std::string>{"--root", root_.string(), "--user", kUser, "--password", kPassword, "--mode",
                               ModeName(mode), "--port-file", portFile.string(), "--log",
                               (dir_ / "commands.log").string(), "--release", (dir_ / "release").string()},
      portFile);
}

FtpServer::~FtpServer() = default;

int FtpServer::Port() const {
  return process_->Port();
}

std::vector<std::string> FtpServer::Files(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, since the error code replaces the
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(root_ / folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes indexed checks repeatable.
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

void FtpServer::ReleasePort() {
  WriteFile(dir_ / "release", "");
}

std::string FtpServer::VendorSection() const {
  return "[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(Port()) + "\nUser=" + kUser +
         "\nPassword=" + kPassword + "\n";
}

}  // namespace pexa::test
