#include "platform/process_modules.h"

#include <dirent.h>
#include <sys/stat.h>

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

// A path in the process's tables that names a file, on disk or removed from it: absolute, and not one
// that lives only in memory (memfd:, System V shared memory).
bool IsFile(std::string_view path) {
  return path.starts_with('/') && !path.starts_with("/memfd:") && !path.starts_with("/SYSV");
}

// A path the tables mark as removed. A file may also be named so on purpose: when the name as written
// is the mapped file itself (its inode), it is that file.
bool MarkedDeleted(std::string_view path, std::string_view inode) {
  if (!path.ends_with(kDeletedSuffix)) {
    return false;
  }
  struct ::stat status {};
  return ::stat(std::string(path).c_str(), &status) != 0 || std::to_string(status.st_ino) != inode;
}

// Modules in order, each path once; a process maps each of its libraries several times (code, data, ...).
class OrderedModules {
 public:
  void Add(ProcessModule module) {
    if (listed_.insert(module.path.native()).second) {
      modules_.push_back(std::move(module));
    }
  }
  std::vector<ProcessModule> Take() { return std::move(modules_); }

 private:
  std::unordered_set<std::string> listed_;
  std::vector<ProcessModule> modules_;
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

// A mapping of a file that is code, or could be the header view of an image.
struct ImageView {
  std::string_view path;   // as the table writes it (escaped, " (deleted)" of a removed file included)
  std::string_view range;  // the mapping's addresses, as map_files names it
  bool code = false;
  bool deleted = false;
};

std::vector<ImageView> ImageViews(std::string_view mapsText) {
  std::vector<ImageView> views;
  while (!mapsText.empty()) {
    const std::size_t lineEnd = std::min(mapsText.find('\n'), mapsText.size());
    const std::string_view line = mapsText.substr(0, lineEnd);
    mapsText.remove_prefix(std::min(lineEnd + 1, mapsText.size()));
    // address, permissions, offset, device, inode, then the path: everything after the blanks that follow
    // the inode, so a path's own blanks stay.
    std::size_t at = 0;
    const std::string_view range = NextField(line, at);
    const std::string_view permissions = NextField(line, at);
    const std::string_view offset = NextField(line, at);
    NextField(line, at);
    const std::string_view inode = NextField(line, at);
    const std::size_t pathStart = line.find_first_not_of(' ', at);
    if (permissions.size() < 4 || inode == "0" || pathStart == std::string_view::npos) {
      continue;
    }
    const bool code = permissions[2] == 'x';
    // Wine's header view is private and read-only; its read-only data views of files are shared.
    const bool header = permissions == "r--p" && offset.find_first_not_of('0') == std::string_view::npos;
    const std::string_view path = line.substr(pathStart);
    if ((code || header) && IsFile(path)) {
      views.push_back({path, range, code, MarkedDeleted(path, inode)});
    }
  }
  return views;
}

ProcessModule ModuleOf(const ImageView& view, int pid, bool headerViewOnly) {
  std::string_view path = view.path;
  if (!view.deleted) {
    return {Unescaped(path), headerViewOnly};
  }
  path.remove_suffix(kDeletedSuffix.size());
  // The mapping still holds the removed file's content; map_files opens it (root may, or the owner
  // with the capability to; otherwise the read fails and the file counts as one that cannot be read).
  return {Unescaped(path), headerViewOnly, true,
          fs::path("/proc") / std::to_string(pid) / "map_files" / std::string(view.range)};
}

void AddImageMappings(std::string_view mapsText, int pid, OrderedModules& modules) {
  const std::vector<ImageView> views = ImageViews(mapsText);
  std::unordered_set<std::string_view> code;
  for (const ImageView& view : views) {
    if (view.code) {
      code.insert(view.path);
    }
  }
  // A file with code mappings is listed where its first one stands (an image mapped from its file, or a
  // Linux library, maps its header before its code); a file without any where its header view stands.
  for (const ImageView& view : views) {
    if (view.code) {
      modules.Add(ModuleOf(view, pid, false));
    } else if (!code.contains(view.path)) {
      modules.Add(ModuleOf(view, pid, true));
    }
  }
}

}  // namespace

std::vector<ProcessModule> ImageMappings(std::string_view mapsText, int pid) {
  OrderedModules modules;
  AddImageMappings(mapsText, pid, modules);
  return modules.Take();
}

std::vector<ProcessModule> ProcessModules(int pid) {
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
  OrderedModules modules;
  std::error_code ec;
  const fs::path exe = fs::read_symlink(folder / "exe", ec);
  if (!ec && IsFile(exe.native())) {
    struct ::stat status {};
    const bool deleted = MarkedDeleted(exe.native(), ::stat((folder / "exe").c_str(), &status) == 0
                                                         ? std::to_string(status.st_ino)
                                                         : std::string());
    if (deleted) {
      // The process's own link opens the removed program, for its owner too.
      std::string path = exe.native();
      path.resize(path.size() - kDeletedSuffix.size());
      modules.Add({std::move(path), false, true, folder / "exe"});
    } else {
      modules.Add({exe.native()});
    }
  }
  AddImageMappings(text.view(), pid, modules);
  return modules.Take();
}

}  // namespace pexa::platform
