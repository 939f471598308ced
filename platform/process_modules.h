#pragma once
// The running processes and the files each has loaded as code, as a process list and a module list per
// process show them: processes by ascending id; for each, its executable first, then every file mapped
// as an image, in the order the mappings first name it.

#include <filesystem>
#include <string_view>
#include <vector>

namespace pexa::platform {

// The ids of the running processes, ascending.
std::vector<int> ProcessIds();

// A file a process has mapped as an image, or may have.
struct ProcessModule {
  std::filesystem::path path;
  // Nothing of the file is mapped as code, only its start, privately and read-only. Wine maps a Windows
  // program or library from its file only when its sections lie at page-aligned file offsets; most
  // Windows linkers align them to 512 bytes, so Wine copies the sections into memory and keeps just the
  // image's header mapped from the file. A data file can be mapped the same way, so such a file is a
  // module only when it starts with a Windows image's "MZ", which the caller reads where it matters.
  bool headerViewOnly = false;
  // The file was removed after the process mapped it (the tables name it with " (deleted)" after the
  // path, which `path` leaves out). Its content is still there, and is read through `readFrom`.
  bool deleted = false;
  // Where the content is read: empty for the path itself; for a removed file the process's own view of
  // it (/proc/<pid>/exe, or /proc/<pid>/map_files/<range> of one of its mappings).
  std::filesystem::path readFrom{};

  // The file to open for the module's content.
  [[nodiscard]] const std::filesystem::path& Content() const { return readFrom.empty() ? path : readFrom; }

  friend bool operator==(const ProcessModule&, const ProcessModule&) = default;
};

// The process's modules by native path. Empty when the process cannot be read (gone meanwhile, or not
// ours to read) or has no modules (a kernel thread).
std::vector<ProcessModule> ProcessModules(int pid);

// The image files named by a process's mapping table (the text of /proc/<pid>/maps), each path once, in
// order of first appearance: files mapped executable, and bare header views of files mapped in no
// other way as code. Memory-only files and the kernel's own areas ("[vdso]") are no files. A removed
// file is marked deleted and read through /proc/<pid>/map_files/ of its first such mapping.
std::vector<ProcessModule> ImageMappings(std::string_view mapsText, int pid);

}  // namespace pexa::platform
