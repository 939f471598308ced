#include "tools/pexa-fleet/engine/fleet_task.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/file_io.h"

namespace pexa::fleet {

TaskFiles FilesOf(const std::filesystem::path& workDir, std::size_t index) {
  const std::string stem = std::to_string(index);
  return {workDir / (stem + ".args"), workDir / (stem + ".jsonl"), workDir / (stem + ".stdout"),
          workDir / (stem + ".stderr"), workDir / (stem + ".exit")};
}

std::vector<std::string> TaskCommand(const ScanRequest& request, const FleetTask& task,
                                     const TaskFiles& files) {
  std::vector<std::string> command{request.scanner.string()};
  if (!request.programDir.empty()) {
    command.emplace_back("--program-dir");
    command.push_back(request.programDir.string());
  }
  for (const std::string& argument :
       {std::string("--image"), task.image, std::string("--report"), files.report.string()}) {
    command.push_back(argument);
  }
  for (const KeyFile& key : task.keys) {
    command.push_back(key.option);
    command.push_back(key.file.string());
  }
  if (request.speed) {
    command.emplace_back("--speed");
    command.push_back(*request.speed);
  }
  for (const std::string& target : request.targets) {
    command.emplace_back("--target");
    command.push_back(target);
  }
  if (request.targets.empty()) {
    command.push_back(request.mode);
  }
  return command;
}

std::string EncodeCommand(const std::vector<std::string>& command) {
  std::string bytes;
  for (const std::string& argument : command) {
    bytes += argument;
    bytes += '\0';
  }
  return bytes;
}

std::optional<std::vector<std::string>> DecodeCommand(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0') {
    return std::nullopt;
  }
  std::vector<std::string> command;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    command.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return command;
}

std::string EncodeEnd(const platform::ProcessEnd& end) {
  if (end.exitStatus) {
    return "exit " + std::to_string(*end.exitStatus) + "\n";
  }
  return "signal " + std::to_string(end.signal) + "\n";
}

std::optional<platform::ProcessEnd> DecodeEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view kind = text.substr(0, space);
  const std::string_view digits = text.substr(space + 1);
  int number = 0;
  const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size() || number < 0) {
    return std::nullopt;
  }
  if (kind == "exit") {
    return platform::ProcessEnd{number, 0};
  }
  if (kind == "signal") {
    return platform::ProcessEnd{std::nullopt, number};
  }
  return std::nullopt;
}

std::optional<platform::WatchedProcess> StartTask(const std::vector<std::string>& command,
                                                  const TaskFiles& files, std::string& failure) {
  if (command.empty()) {
    failure = "the task has no command";
    return std::nullopt;
  }
  // The report of an earlier run must not be taken for this one's.
  platform::RemoveQuietly(files.report);
  platform::RemoveQuietly(files.exit);
  return platform::WatchedProcess::Start(command.front(), {command.begin() + 1, command.end()},
                                         files.standardOutput, files.standardError, failure);
}

common::Status RecordEnd(const std::filesystem::path& exitFile, const platform::ProcessEnd& end) {
  if (const int error = platform::ReplaceFile(exitFile, EncodeEnd(end)); error != 0) {
    return common::Error{common::ErrorKind::Unwritable,
                         "cannot write " + exitFile.string() + ": " + platform::SystemErrorText(error)};
  }
  return {};
}

namespace {

// Set when the runner is asked to stop, for the wait to pass it on to the scan. A signal handler can
// reach nothing but a global.
volatile std::sig_atomic_t stopAsked = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnStop(int /*signal*/) {
  stopAsked = 1;
}

// A failure of the runner itself, said where the task's standard error is looked for.
int RunnerFailed(const TaskFiles& files, const std::string& reason) {
  (void)platform::ReplaceFile(files.standardError, "pexa-fleet: " + reason + "\n");
  (void)RecordEnd(files.exit, {2, 0});
  return 2;
}

}  // namespace

int RunPreparedTask(const std::filesystem::path& workDir, std::size_t index,
                    const std::optional<std::filesystem::path>& tasksDir) {
  const TaskFiles files = FilesOf(workDir, index);
  const std::filesystem::path args = tasksDir ? FilesOf(*tasksDir, index).args : files.args;
  if (tasksDir) {
    // The fleet goes beside the task's files, for --gather to find it there. Every task lays the same
    // bytes, each through a rename of its own.
    for (const char* kept : {"images", "report"}) {
      std::string bytes;
      if (platform::ReadWholeFile(*tasksDir / kept, bytes) == 0) {
        (void)platform::ReplaceFile(workDir / kept, bytes);
      }
    }
  }
  std::string bytes;
  if (const int error = platform::ReadWholeFile(args, bytes); error != 0) {
    return RunnerFailed(files, "cannot read " + args.string() + ": " + platform::SystemErrorText(error));
  }
  const auto command = DecodeCommand(bytes);
  if (!command || command->empty()) {
    return RunnerFailed(files, args.string() + " is not a task's command line");
  }
  std::string failure;
  auto process = StartTask(*command, files, failure);
  if (!process) {
    return RunnerFailed(files, "cannot start the scan: " + failure);
  }
  // Slurm ends a cancelled task with SIGTERM: the scan is told, so that its report says it was stopped.
  std::signal(SIGTERM, OnStop);
  std::signal(SIGINT, OnStop);
  std::optional<platform::ProcessEnd> end;
  std::optional<std::chrono::steady_clock::time_point> passedOn;
  while (!(end = process->Ended())) {
    if (stopAsked != 0 && !passedOn) {
      process->Terminate();
      passedOn = std::chrono::steady_clock::now();
    }
    // A scan that does not end when asked (stuck in a read) is ended outright before Slurm's own kill.
    if (passedOn && std::chrono::steady_clock::now() - *passedOn > std::chrono::seconds(10)) {
      process->Kill();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (const auto recorded = RecordEnd(files.exit, *end); !recorded) {
    return RunnerFailed(files, recorded.Failure().text);
  }
  // How the scan went is in the task's files; a scheduler that retries failed tasks must not run a scan
  // again because it found threats.
  return 0;
}

}  // namespace pexa::fleet
