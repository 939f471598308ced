/*
 * Starts vsftpd as a child process on a loopback port and reads back the FTP commands from its
 * log. Start looks for the program, makes the folders, chooses the account settings, writes the
 * configuration and then waits until the port takes a connection; a null result comes with its
 * reason in whyNot. The server object is made first because its temporary folder holds the
 * configuration, the logs and the served root, so an early return removes them along with it.
 */
#include "tests/support/vsftpd_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/server_process.h"

namespace pexa::test {
namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

// A connection that opens is proof enough that vsftpd listens; no FTP is spoken over it.
bool Accepts(int port) {
  const int socket = ConnectToLoopback(port);
  if (socket < 0) {
    return false;
  }
  ::close(socket);
  return true;
}

}  // namespace

VsftpdServer::VsftpdServer() = default;

std::unique_ptr<VsftpdServer> VsftpdServer::Start(std::string& whyNot) {
  if (::access(kVsftpd, X_OK) != 0) {
    whyNot = std::string(kVsftpd) + " is not installed (Debian package vsftpd)";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it; a plain new inside a member can.
  std::unique_ptr<VsftpdServer> server(new VsftpdServer());
  const std::filesystem::path& dir = server->dir_.Path();
  const std::filesystem::path empty = dir / "empty";
  MakeFolders(dir, {"root/dirsf", "root/dirtro", "empty"});

  std::string account;
  if (::geteuid() == 0) {
    // Root's vsftpd serves anonymous sessions as the "ftp" account, shut into a root that account
    // cannot write; only the upload folders are its own.
    const passwd* ftp = ::getpwnam("ftp");
    if (ftp == nullptr) {
      whyNot = "vsftpd run as root needs the \"ftp\" account that its package makes";
      return nullptr;
    }
    for (const char* folder : {"dirsf", "dirtro"}) {
      if (::chown((server->root_ / folder).c_str(), ftp->pw_uid, ftp->pw_gid) != 0) {
        whyNot = "cannot give the upload folders to the ftp account";
        return nullptr;
      }
    }
    ::chmod(server->root_.c_str(), 0555);
    account = "ftp_username=ftp\n";
  } else {
    account = "run_as_launching_user=YES\n";
  }

  server->port_ = FreeLoopbackPort();
  const std::filesystem::path config = dir / "vsftpd.conf";
  // The port must be known by now, since vsftpd learns it from this file. background=NO keeps
  // vsftpd in the foreground, so the child started below is the server itself.
  WriteFile(config, "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                        std::to_string(server->port_) + "\nbackground=NO\n" + account +
                        "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
                        "write_enable=YES\nanon_upload_enable=YES\nanon_root=" +
                        server->root_.string() +
                        "\n"
                        // Active mode is refused outright: a client that asks for it fails.
                        "port_enable=NO\n"
                        // A container may forbid the namespaces and filters vsftpd would set up.
                        "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                        "secure_chroot_dir=" +
                        empty.string() +
                        "\nlog_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                        "vsftpd_log_file=" +
                        (dir / "protocol.log").string() + "\n");
  ::chmod(config.c_str(), 0600);  // vsftpd reads no configuration that others may change
  server->process_ =
      std::make_unique<Daemon>(std::vector<std::string>{kVsftpd, config.string()},
                               std::vector<std::pair<std::string, std::string>>{}, dir / "output.log");
  const int port = server->port_;
  if (!WaitFor([port] { return Accepts(port); })) {
    whyNot = "vsftpd did not start: " + ReadFile(dir / "output.log");
    return nullptr;
  }
  return server;
}

VsftpdServer::~VsftpdServer() = default;

std::vector<std::string> VsftpdServer::Commands() const {
  // A logged command reads: <time> [pid N] FTP command: Client "127.0.0.1", "STOR a.zip"
  std::vector<std::string> commands;
  std::istringstream log(ReadFile(dir_ / "protocol.log"));
  constexpr std::string_view kMark = "FTP command: Client \"";
  for (std::string line; std::getline(log, line);) {
    const std::size_t mark = line.find(kMark);
    if (mark == std::string::npos) {
      continue;
    }
    const std::size_t open = line.find(", \"", mark + kMark.size());
    // In the tail `, "STOR a.zip"` the command begins 3 characters after `open` and loses the
    // closing quote: 14 characters less 4 leaves the 10 of STOR a.zip. An empty command fails the
    // length test and is left out.
    if (open != std::string::npos && line.size() > open + 4 && line.back() == '"') {
      commands.push_back(line.substr(open + 3, line.size() - open - 4));
    }
  }
  return commands;
}

}  // namespace pexa::test
