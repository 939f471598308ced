#pragma once
// Starting another program and waiting for it: always with an argument list, never through a shell, so
// no text we pass can change what is run.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::platform {

// Runs `program` with `arguments` (argv[1]...), writes `input` to its standard input through a pipe and
// closes it; its standard output and error are discarded. Waits for it to end. Its exit status, or
// nothing when it could not be started or did not exit normally (a signal ended it). A stop requested
// through `stop` kills the program at once. Run as root, only a program nobody else could have changed
// is run, from the descriptor its check opened (ProgramToRunAs); why not goes to `failure` when given.
std::optional<int> RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              std::string_view input, const std::stop_token& stop = {},
                              std::string* failure = nullptr);

// In a child between fork and exec: every descriptor but the standard streams is closed at the exec, so
// a started program holds none of ours (a web engine's sockets and shared memory would keep its helper
// processes alive for as long as the program runs). Async-signal-safe.
void CloseOnExecAboveStandardStreams();

// Starts `program` with `arguments` in a session of its own, as a child of init (so no zombie is left
// for us to reap when it ends), with standard input, output and error on /dev/null and no other
// descriptor of ours, and does not wait for it: it may outlive us. Run as root, only a program nobody else
// could have changed starts, from the descriptor its check opened (ProgramToRunAs). Whether it was started;
// why not in `failure`, when given.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::string* failure = nullptr);

// Starts the program whose bytes the descriptor `program` (opened for reading) holds, as StartDetached
// does, with `name` as its argv[0]. What runs is the very file read through the descriptor: a file put
// at its path since, or a folder renamed above it, changes nothing. Whether it was started.
bool StartDetachedFrom(int program, const std::string& name, const std::vector<std::string>& arguments);

// The same, waiting for it to end, with standard input, output and error on /dev/null: its exit status,
// or nothing when it could not be started or did not exit normally.
std::optional<int> RunProgramFrom(int program, const std::string& name,
                                  const std::vector<std::string>& arguments);

// The first executable regular file named `name` in the ':'-separated folder list `searchPath`
// (empty entries and relative folders are skipped, so the working folder never supplies a program).
std::optional<std::filesystem::path> FindInSearchPath(std::string_view name, std::string_view searchPath);

// Whether `file` is a regular file we may execute.
bool IsExecutableFile(const std::filesystem::path& file);

}  // namespace pexa::platform
