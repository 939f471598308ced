#pragma once
// A server started for a test: a real process that listens on 127.0.0.1 and names its port once it is
// ready; stopped by its pid when the object goes.

#include <filesystem>
#include <string>
#include <vector>

namespace pexa::test {

// A loopback port that nothing listens on right now (a connection to it is refused).
int FreeLoopbackPort();

// A connection to a loopback port, as any local process can make one: its descriptor (the caller closes
// it), or -1 when nothing accepts it.
int ConnectToLoopback(int port);

class ServerProcess {
 public:
  // What to start and where it names its port.
  struct Launch {
    std::string name;                  // in errors: "ftp_server.py"
    std::vector<std::string> command;  // the program's path, then its arguments
    std::filesystem::path portFile;    // where the server names its port once it listens
    // Finds the port in that file as its first group; it also takes what follows the number, so that a
    // number still being written is never read short.
    std::string portPattern;
    std::filesystem::path output = "/dev/null";  // standard output
    std::filesystem::path errors{};              // standard error: the test's own when empty
  };

  // Starts the server and waits until it listens. Throws std::runtime_error when it ends or never does.
  explicit ServerProcess(const Launch& launch);
  // `script` is a file of tools/dev-servers, run by the system Python with `arguments`; the server
  // must write its port (alone, as a line) to `portFile`.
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
