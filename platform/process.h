#pragma once
// What the running process knows about itself.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pexa::platform {

// An environment variable, when it is set and not empty.
std::optional<std::string> Environment(const char* name);

// The home folder of the effective user: $HOME, else the password database's. Empty when there is none.
std::filesystem::path HomeFolder();

// An XDG base folder of the effective user: the variable `name` when it holds an absolute path, else
// `fallback` below the home folder. Empty when there is no home folder.
std::filesystem::path XdgFolder(const char* name, const std::filesystem::path& fallback);

// The login name of the effective user; empty when the system has none for it.
std::string LoginName();

// Whether the process runs with root rights.
bool RunningAsRoot();

// The machine's name (its host name); empty when the system gives none.
std::string MachineName();

}  // namespace pexa::platform

namespace pexa::platform {

// Lowers the calling thread's scheduling priority one step below the process's.
void LowerCurrentThreadPriority();

// How many files the process may have open at once (its soft limit); nothing when it has none.
std::optional<std::size_t> OpenFileLimit();

}  // namespace pexa::platform
