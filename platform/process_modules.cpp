#include "platform/process_modules.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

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

void AddOnce(std::vector<fs::path>& paths, fs::path path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.push_back(std::move(path));
  }
}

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

std::vector<fs::path> ExecutableMappings(std::string_view mapsText) {
  std::vector<fs::path> paths;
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
      AddOnce(paths, Unescaped(path));
    }
  }
  return paths;
}

std::vector<fs::path> ProcessModules(int pid) {
  const fs::path folder = fs::path("/proc") / std::to_string(pid);
  std::ifstream maps(folder / "maps", std::ios::binary);
  if (!maps) {
    return {};
  }
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  if (maps.bad()) {
    return {};
  }
  std::vector<fs::path> modules;
  std::error_code ec;
  const fs::path exe = fs::read_symlink(folder / "exe", ec);
  if (!ec && IsFileOnDisk(exe.native())) {
    modules.push_back(exe);
  }
  for (fs::path& mapped : ExecutableMappings(text)) {
    AddOnce(modules, std::move(mapped));
  }
  return modules;
}

}  // namespace pexa::platform
