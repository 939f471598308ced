#pragma once
// A development server of tools/dev-servers started for a test: a real process that listens on
// 127.0.0.1 and writes its port to a file once it is ready; stopped by its pid when the object goes.

#include <filesystem>
#include <string>
#include <vector>

namespace pexa::test {

class ServerProcess {
 public:
  // `script` is a file of tools/dev-servers, run by the system Python with `arguments`; the server
  // must write its port to `portFile`. Throws std::runtime_error when it ends or never listens.
  ServerProcess(const std::string& script, const std::vector<std::string>& arguments,
                const std::filesystem::path& portFile);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  [[nodiscard]] int Port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace pexa::test
