#pragma once
// What a program run as root may rely on: folders and programs that nobody but root (or the running
// user) can change. A folder counts when it and every folder above it belong to root or to the running
// user and nobody else can write them. A folder others may write but that is sticky (/tmp) counts as
// one above another when that one belongs to root or to the running user: nobody else can then rename
// or remove it there. A folder where no one else can change anything cannot be swapped for another or
// for a link after it was checked, so its path stays as good as a descriptor of it.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.h"

namespace pexa::platform {

// Why `folder` is not trusted (see above), in words that complete "...: " after the folder's name;
// nothing when it is, with `held` (when given) set to an O_PATH descriptor of it (invalid when it is not
// made yet). The path is walked from `/` as given, each step opened below the one before without
// following a link; a link is followed only once the folder holding it has passed. A folder not made
// yet counts when the nearest folder above it that exists counts and is not open to others (so only
// root or the running user can make it).
std::optional<std::string> UntrustedFolder(const std::filesystem::path& folder, UniqueFd* held = nullptr);

// Opens the program at `file` to be run as this process's user by the descriptor returned (O_PATH),
// never by its path again. An invalid descriptor, with the reason in `failure`, unless it is a regular
// executable file that belongs to root or to the running user, that nobody else can write and that is
// reached through trusted folders only, as UntrustedFolder walks them.
UniqueFd OpenTrustedProgram(const std::filesystem::path& file, std::string& failure);

// What a start of `program` runs. Run as root: the descriptor OpenTrustedProgram opened, named by its
// /proc/self/fd path, so that what runs is the file checked, whatever its path names by then (the path
// is good while `held` lives; a script needs the descriptor open across the exec). Anyone else: the
// program's path as it is. Nothing, with the reason in `failure`, when root must not run it.
struct ProgramToRun {
  std::filesystem::path path;
  UniqueFd held;
};
std::optional<ProgramToRun> ProgramToRunAs(const std::filesystem::path& program, std::string& failure);

}  // namespace pexa::platform
