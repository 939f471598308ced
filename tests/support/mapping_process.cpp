/*
 * Starts the helper with a pipe on its standard input and another on its standard output. The
 * constructor blocks until the helper reports its mappings, so Pid() then names a process that
 * already holds them. The destructor closes the input pipe, which ends the helper, and then reaps
 * it.
 */
#include "tests/support/mapping_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>

namespace pexa::test {

MappingProcess::MappingProcess(const std::vector<std::filesystem::path>& files,
                               const std::vector<std::filesystem::path>& headerViews) {
  std::array<int, 2> toChild{};
  std::array<int, 2> fromChild{};
  // Close-on-exec matters: a helper that inherited the write end of its own input would never see
  // end of file, and the destructor would wait forever.
  if (::pipe2(toChild.data(), O_CLOEXEC) != 0 || ::pipe2(fromChild.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> args{PEXA_MAP_FILES_HELPER};
  for (const auto& file : files) {
    args.push_back(file.string());
  }
  for (const auto& file : headerViews) {
    args.emplace_back("--header");
    args.push_back(file.string());
  }
  std::vector<char*> argv;
  argv.reserve(args.size());
  // These pointers refer into args, which must stay unchanged until the spawn.
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  std::string said;
  char byte = 0;
  // A helper that exits early ends this loop through end of file, because the parent's write end
  // is already closed.
  while (spawned == 0 && ::read(fromChild[0], &byte, 1) == 1 && byte != '\n') {
    said += byte;
  }
  ::close(fromChild[0]);
  // A throwing constructor skips the destructor, so cleanup happens here.
  if (spawned != 0 || said != "mapped") {
    ::close(input_);
    if (spawned == 0) {
      ::waitpid(pid_, nullptr, 0);
    }
    throw std::runtime_error("the mapping helper failed");
  }
}

MappingProcess::~MappingProcess() {
  ::close(input_);
  if (pid_ > 0) {
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace pexa::test
