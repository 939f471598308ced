#pragma once
// A system daemon started for a test (a bus, a disk or authority service), ended by its pid when the
// object goes, and a wait for what it offers.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pexa::test {

class Daemon {
 public:
  // Runs `command` with `environment` added, its output going to `log`.
  Daemon(std::vector<std::string> command,
         const std::vector<std::pair<std::string, std::string>>& environment,
         const std::filesystem::path& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      std::vector<char*> argv;
      argv.reserve(command.size());
      for (std::string& part : command) {
        argv.push_back(part.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Asks `ready` every 100 ms for up to ten seconds.
inline bool WaitFor(const std::function<bool()>& ready) {
  for (int tries = 0; tries < 100; ++tries) {
    if (ready()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace pexa::test
