/*
 * Replaces the running process with another program through execve. The program is checked first,
 * then the command line is read back from /proc, so a caller need not pass its arguments on; a
 * failure at any of these steps comes back as text.
 */
#include "platform/program_in_place.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/root_trusted_path.h"

namespace pexa::platform {
namespace {

// This process's arguments as the kernel holds them: each ends with a NUL.
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  // "a\0\0b\0" gives "a", "" and "b": an empty argument keeps its place, and the final NUL adds
  // none.
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return arguments;
}

}  // namespace

std::string ContinueIn(const std::filesystem::path& program) {
  std::string failure;
  const std::optional<ProgramToRun> run = ProgramToRunAs(program, failure);
  if (!run) {
    return failure;
  }
  std::vector<std::string> arguments = OwnArguments();
  if (arguments.empty()) {
    return "the program's own arguments cannot be read from /proc/self/cmdline";
  }
  arguments.front() = program.string();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers reach into the strings of arguments, which must stay unchanged until execve has
  // read them.
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  ::execve(run->path.c_str(), argv.data(), environ);
  return program.string() + ": " + SystemErrorText(errno);
}

}  // namespace pexa::platform
