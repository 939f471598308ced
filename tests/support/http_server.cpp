#include "tests/support/http_server.h"

#include <regex>
#include <sstream>

namespace pexa::test {

HttpServer::HttpServer(const std::filesystem::path& root, int port)
    : process_({
          .name = "the HTTP server",
          .command = {"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                      root.string(), std::to_string(port)},
          // It names its port once it listens: "Serving HTTP on 127.0.0.1 port 43567 (http://...".
          .portFile = dir_ / "out.log",
          .portPattern = "port ([0-9]+) ",
          .output = dir_ / "out.log",
          .errors = dir_ / "requests.log",
      }) {}

std::string HttpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/";
}

std::vector<std::string> HttpServer::Requests() const {
  // Each request is logged as: 127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -
  const std::regex request("\"[A-Z]+ ([^ ]+) HTTP/[0-9.]+\"");
  std::vector<std::string> paths;
  std::istringstream log(ReadFile(dir_ / "requests.log"));
  for (std::string line; std::getline(log, line);) {
    std::smatch match;
    if (std::regex_search(line, match, request)) {
      paths.push_back(match[1]);
    }
  }
  return paths;
}

}  // namespace pexa::test
