#pragma once
// Going on in another program: this process becomes it, with the same command line and environment,
// so that to whoever started us it is as if that program had been started.

#include <filesystem>
#include <string>

namespace pexa::platform {

// Runs `program` in this process's place (execve) with this process's own arguments (argv[0] becomes
// the program's path) and environment. Run as root, only a program nobody else could have changed is
// run, from the descriptor its check opened (ProgramToRunAs). Returns only when it could not: why.
std::string ContinueIn(const std::filesystem::path& program);

}  // namespace pexa::platform
