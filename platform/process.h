#pragma once
// What the running process knows about itself.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pexa::platform {

// The folder of the running executable: every file of the product is addressed relative to it.
std::filesystem::path ProgramDirectory();

// An environment variable, when it is set and not empty.
std::optional<std::string> Environment(const char* name);

// The login name of the effective user; empty when the system has none for it.
std::string LoginName();

// Whether the process runs with root rights.
bool RunningAsRoot();

}  // namespace pexa::platform

namespace pexa::platform {

// Lowers the calling thread's scheduling priority one step below the process's.
void LowerCurrentThreadPriority();

// How many files the process may have open at once (its soft limit); nothing when it has none.
std::optional<std::size_t> OpenFileLimit();

}  // namespace pexa::platform
