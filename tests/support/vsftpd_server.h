#pragma once
// Debian's vsftpd as a second, independent FTP server for tests: started on 127.0.0.1 with a
// configuration of its own (anonymous uploads into "dirsf" and "dirtro", active mode refused, every
// command logged), stopped by its pid when the object goes.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/daemon.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

class VsftpdServer {
 public:
  // The account vsftpd serves: its anonymous one, which takes any password.
  static constexpr const char* kUser = "anonymous";
  static constexpr const char* kPassword = "samples@test.example";

  // The running server, or nothing with the reason in `whyNot` (vsftpd is not installed, it did not
  // start).
  static std::unique_ptr<VsftpdServer> Start(std::string& whyNot);

  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;
  ~VsftpdServer();

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }
  // The commands the server received, in order, as the client sent them.
  [[nodiscard]] std::vector<std::string> Commands() const;

 private:
  VsftpdServer();

  TempDir dir_;
  std::filesystem::path root_ = dir_ / "root";
  int port_ = 0;
  std::unique_ptr<Daemon> process_;
};

}  // namespace pexa::test
