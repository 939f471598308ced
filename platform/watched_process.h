#pragma once
// A program started to run beside us with its standard streams on files, that we look at from time to
// time rather than wait for: a pool of scans, each of which ends when it ends.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::platform {

// How a program ended: its exit status, or the signal that ended it.
struct ProcessEnd {
  std::optional<int> exitStatus;
  int signal = 0;
};

class WatchedProcess {
 public:
  // Starts `program` with `arguments` (argv[1]...), standard input on /dev/null and standard output and
  // error written to the files named (made or emptied), as argv and never through a shell. Run as root,
  // only a program nobody else could have changed is run (ProgramToRunAs). Nothing, with the reason in
  // `failure`, when it could not be started.
  static std::optional<WatchedProcess> Start(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& standardOutput,
                                             const std::filesystem::path& standardError,
                                             std::string& failure);

  WatchedProcess(WatchedProcess&& other) noexcept : pid_(other.pid_), end_(other.end_) { other.pid_ = -1; }
  WatchedProcess& operator=(WatchedProcess&& other) noexcept;
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  // A process still running when its watcher goes is ended and collected: none outlives the pool.
  ~WatchedProcess();

  // How it ended, once it has (collected then); nothing while it runs. Never waits.
  std::optional<ProcessEnd> Ended();
  // Waits for its end.
  ProcessEnd Wait();
  // Asks it to end (SIGTERM); Ended() or Wait() then tell how it did.
  void Terminate() const;
  // Ends it at once (SIGKILL), for one that did not end when asked.
  void Kill() const;

 private:
  explicit WatchedProcess(int pid) : pid_(pid) {}
  std::optional<ProcessEnd> Collect(bool wait);

  int pid_ = -1;
  std::optional<ProcessEnd> end_;
};

}  // namespace pexa::platform
