#pragma once
// The development update server (tools/dev-servers/update_server.py) as a test fixture: a real HTTP
// server on 127.0.0.1 serving a private root folder (ver/, data/, upsoft/), with its request log and
// the fault rules a test may change while it runs.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

class UpdateServer {
 public:
  // `faults` are rules of the server's --fault option ("no-length", "stall=10@/data/*", ...).
  explicit UpdateServer(const std::vector<std::string>& faults = {});

  [[nodiscard]] int Port() const { return process_->Port(); }
  // The folder the server serves.
  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }
  // "http://127.0.0.1:<port>/"
  [[nodiscard]] std::string BaseUrl() const;
  // Puts a file where the server serves it, at a path like "data/data.7z".
  void Serve(const std::string& path, std::string_view bytes) const;
  // Replaces the rules changed while the server runs (the JSON list of its --control file).
  void SetControlRules(const std::string& json) const;
  // The paths requested so far, in order.
  [[nodiscard]] std::vector<std::string> RequestedPaths() const;
  // The request log as the server wrote it: one JSON object (path and headers) a line.
  [[nodiscard]] std::string RequestLog() const;

 private:
  TempDir dir_;
  std::filesystem::path root_ = dir_ / "root";
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace pexa::test
