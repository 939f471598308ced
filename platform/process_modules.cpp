#include "platform/process_modules.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletedSuffix = " (deleted)";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<int> PidOf(std::string_view name) {
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// The next blank-separated field of `line` from `at`, which moves past it.
std::string_view NextField(std::string_view line, std::size_t& at) {
  const std::size_t start = line.find_first_not_of(' ', at);
  if (start == std::string_view::npos) {
    at = line.size();
    return {};
  }
  const std::size_t end = std::min(line.find(' ', start), line.size());
  at = end;
  return line.substr(start, end - start);
}

// The kernel writes a line end inside a path as "\012" so that a mapping stays one line.
std::string Unescaped(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.substr(i, 4) == "\\012") {
      text += '\n';
      i += 3;
    } else {
      text += path[i];
    }
  }
  return text;
}

// A path in the process's tables that names a file on disk: absolute, and neither removed nor one that
// lives only in memory (memfd:, System V shared memory).
bool IsFileOnDisk(std::string_view path) {
  return path.starts_with('/') && !path.ends_with(kDeletedSuffix) && !path.starts_with("/memfd:") &&
         !path.starts_with("/SYSV");
}

// Paths in order, each once; a process maps each of its libraries several times (code, data, ...).
class OrderedPaths {
 public:
  void Add(std::string path) {
    if (listed_.insert(path).second) {
      paths_.emplace_back(std::move(path));
    }
  }
  std::vector<fs::path> Take() { return std::move(paths_); }

 private:
  std::unordered_set<std::string> listed_;
  std::vector<fs::path> paths_;
};

}  // namespace

std::vector<int> ProcessIds() {
  std::vector<int> pids;
  const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) {
    return pids;
  }
  while (const dirent* entry = ::readdir(proc.get())) {
    if (const auto pid = PidOf(entry->d_name)) {
      pids.push_back(*pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

namespace {

void AddExecutableMappings(std::string_view mapsText, OrderedPaths& paths) {
  while (!mapsText.empty()) {
    const std::size_t lineEnd = std::min(mapsText.find('\n'), mapsText.size());
    const std::string_view line = mapsText.substr(0, lineEnd);
    mapsText.remove_prefix(std::min(lineEnd + 1, mapsText.size()));
    // address, permissions, offset, device, inode, then the path: everything after the blanks that follow
    // the inode, so a path's own blanks stay.
    std::size_t at = 0;
    NextField(line, at);
    const std::string_view permissions = NextField(line, at);
    NextField(line, at);
    NextField(line, at);
    const std::string_view inode = NextField(line, at);
    const std::size_t pathStart = line.find_first_not_of(' ', at);
    if (permissions.size() < 3 || permissions[2] != 'x' || inode == "0" ||
        pathStart == std::string_view::npos) {
      continue;
    }
    const std::string_view path = line.substr(pathStart);
    if (IsFileOnDisk(path)) {
      paths.Add(Unescaped(path));
    }
  }
}

}  // namespace

std::vector<fs::path> ExecutableMappings(std::string_view mapsText) {
  OrderedPaths paths;
  AddExecutableMappings(mapsText, paths);
  return paths.Take();
}

std::vector<fs::path> ProcessModules(int pid) {
  const fs::path folder = fs::path("/proc") / std::to_string(pid);
  std::ifstream maps(folder / "maps", std::ios::binary);
  if (!maps) {
    return {};
  }
  std::ostringstream text;
  text << maps.rdbuf();
  if (maps.bad()) {
    return {};
  }
  OrderedPaths modules;
  std::error_code ec;
  const fs::path exe = fs::read_symlink(folder / "exe", ec);
  if (!ec && IsFileOnDisk(exe.native())) {
    modules.Add(exe.native());
  }
  AddExecutableMappings(text.view(), modules);
  return modules.Take();
}

}  // namespace pexa::platform
