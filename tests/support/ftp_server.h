#pragma once
// The development FTP server (tools/dev-servers/ftp_server.py) as a test fixture: a real server process
// on 127.0.0.1 with a private root folder, stopped by its pid when the fixture goes.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

class FtpServer {
 public:
  // HoldPort: an active-mode request (PORT, EPRT) waits for ReleasePort() before the server answers it
  // and connects back, so that a test's thief can connect to the announced port first.
  enum class Mode { Normal, RefuseLogin, ReadOnly, NoFolder, Stall, Slow, NoEpsv, HoldPort };

  static constexpr const char* kUser = "samples@test.example";
  static constexpr const char* kPassword = "Tp9Kx2Mq7Lw4";

  explicit FtpServer(Mode mode = Mode::Normal);
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;
  ~FtpServer();

  [[nodiscard]] int Port() const;
  // The folder the server shows as its root ("dirsf" and "dirtro" are in it).
  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }
  // The files stored in a remote folder, by name.
  [[nodiscard]] std::vector<std::string> Files(const std::string& folder) const;
  // The commands received so far, one a line (the password masked), "<connect>" and "<disconnect>" marks.
  [[nodiscard]] std::vector<std::string> Log() const;
  // Lets a held PORT or EPRT go on (Mode::HoldPort).
  void ReleasePort();
  // The [Upload] section that points a program at this server.
  [[nodiscard]] std::string VendorSection() const;

 private:
  TempDir dir_;
  std::filesystem::path root_ = dir_ / "root";
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace pexa::test
