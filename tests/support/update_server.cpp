/*
 * Runs the Python update server as a child process and deals with it through files in one private
 * folder: the served root, the control rules, the request log and the port file. The constructor
 * makes the root before the child starts; after that the methods here only read or write those
 * files, or build a URL from the port.
 */
#include "tests/support/update_server.h"

#include <sstream>

namespace pexa::test {

UpdateServer::UpdateServer(const std::vector<std::string>& faults) {
  std::filesystem::create_directories(root_);
  const std::filesystem::path portFile = dir_ / "port";
  std::vector<std::string> arguments = {"--root",      root_.string(),
                                        "--port-file", portFile.string(),
                                        "--log",       (dir_ / "requests.log").string(),
                                        "--control",   (dir_ / "control.json").string()};
  for (const std::string& fault : faults) {
    arguments.emplace_back("--fault");
    arguments.push_back(fault);
  }
  process_ = std::make_unique<ServerProcess>("update_server.py", arguments, portFile);
}

std::string UpdateServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/";
}

void UpdateServer::Serve(const std::string& path, std::string_view bytes) const {
  WriteFile(root_ / path, bytes);
}

void UpdateServer::SetControlRules(const std::string& json) const {
  WriteFile(dir_ / "control.json", json);
}

std::string UpdateServer::RequestLog() const {
  // A missing log reads as empty, so a test may ask before one has been written.
  return std::filesystem::exists(dir_ / "requests.log") ? ReadFile(dir_ / "requests.log") : std::string();
}

std::vector<std::string> UpdateServer::RequestedPaths() const {
  std::vector<std::string> paths;
  std::istringstream log(RequestLog());
  const std::string key = "{\"path\": \"";
  for (std::string line; std::getline(log, line);) {
    // Lines that do not begin with the path key are passed over. The key is 10 characters long, so
    // the path runs from index 10 up to the next quote.
    if (line.starts_with(key)) {
      paths.push_back(line.substr(key.size(), line.find('"', key.size()) - key.size()));
    }
  }
  return paths;
}

}  // namespace pexa::test
