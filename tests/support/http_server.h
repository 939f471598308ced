#pragma once
// Python's plain HTTP server as a test fixture: a real server process on 127.0.0.1 serving a folder,
// stopped by its pid when the fixture goes.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

class HttpServer {
 public:
  // Serves `root` on `port` (0: a free port of the server's choosing).
  explicit HttpServer(const std::filesystem::path& root, int port = 0);

  [[nodiscard]] int Port() const { return process_.Port(); }
  // "http://127.0.0.1:<port>/"
  [[nodiscard]] std::string BaseUrl() const;
  // The paths requested so far, in order ("/pexa1.html").
  [[nodiscard]] std::vector<std::string> Requests() const;

 private:
  TempDir dir_;
  ServerProcess process_;
};

}  // namespace pexa::test
