#pragma once
// The running processes and the files each has loaded as code, as a process list and a module list per
// process show them: processes by ascending id; for each, its executable first, then every file mapped
// executable, in the order the mappings first name it.

#include <filesystem>
#include <string_view>
#include <vector>

namespace pexa::platform {

// The ids of the running processes, ascending.
std::vector<int> ProcessIds();

// The native paths of the process's modules. Empty when the process cannot be read (gone meanwhile, or
// not ours to read) or has no modules (a kernel thread).
std::vector<std::filesystem::path> ProcessModules(int pid);

// The executable image files named by a process's mapping table (the text of /proc/<pid>/maps): mappings
// that allow execution and come from a file that still stands at its path, each path once, in order of
// first appearance. Deleted files, memory-only files and the kernel's own areas ("[vdso]") are no files.
std::vector<std::filesystem::path> ExecutableMappings(std::string_view mapsText);

}  // namespace pexa::platform
