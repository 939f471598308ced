#pragma once
// The tasks of a fleet: one pexa-scan run per image, and the files each leaves in the work folder. The
// work folder is the only thing a task shares with the one who started it, so a task run on another
// machine (a Slurm node) needs nothing but that folder:
//
//   I.args    the task's command line, each argument ended by a NUL byte (any name, line breaks and
//             quotes included, goes through unchanged: nothing parses it but the task's runner)
//   I.jsonl   pexa-scan's report
//   I.stdout, I.stderr   its standard output and error
//   I.exit    how it ended: "exit N" or "signal N", written once it has
//
// where I is the task's index in the fleet (0, 1, ...).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/watched_process.h"

namespace pexa::fleet {

// A BitLocker secret for an image, by the pexa-scan option that hands its file over.
struct KeyFile {
  std::string option;  // "--recovery-key-file", "--password-file" or "--startup-key"
  std::filesystem::path file;
};

struct FleetTask {
  std::size_t index = 0;
  std::string image;  // as it was named
  std::vector<KeyFile> keys;
};

// What every task's scan is asked for besides its image.
struct ScanRequest {
  std::filesystem::path scanner;       // pexa-scan
  std::filesystem::path programDir;    // handed on as --program-dir
  std::string mode = "c";              // pexa-scan's MODE: "a" Quick, "c" Full
  std::vector<std::string> targets{};  // --target folders instead of a mode
  std::optional<std::string> speed{};  // --speed
};

struct TaskFiles {
  std::filesystem::path args, report, standardOutput, standardError, exit;
};
TaskFiles FilesOf(const std::filesystem::path& workDir, std::size_t index);

// The task's command line: the scanner, then its arguments. Secrets stay in their files: only the
// files' names are on it.
std::vector<std::string> TaskCommand(const ScanRequest& request, const FleetTask& task,
                                     const TaskFiles& files);

// The command line as I.args holds it, and back; nothing when the file is not one.
std::string EncodeCommand(const std::vector<std::string>& command);
std::optional<std::vector<std::string>> DecodeCommand(std::string_view bytes);

// "exit N" / "signal N", and back.
std::string EncodeEnd(const platform::ProcessEnd& end);
std::optional<platform::ProcessEnd> DecodeEnd(std::string_view text);

// Starts the task's command with its output going to its files.
std::optional<platform::WatchedProcess> StartTask(const std::vector<std::string>& command,
                                                  const TaskFiles& files, std::string& failure);
// Records how it ended in `exitFile` (I.exit), replaced as a whole.
common::Status RecordEnd(const std::filesystem::path& exitFile, const platform::ProcessEnd& end);

// Runs task `index` of a prepared work folder to its end and records it: what a Slurm array task or a
// Kubernetes pod does. Its command line is read from `tasksDir` when given (a pod's read-only folder of
// them, which also holds the fleet's "images" and "report", copied into the work folder), else from the
// work folder. 0 once the end is recorded, whatever the scan found; 2 when the task could not be run,
// with the reason in I.stderr.
int RunPreparedTask(const std::filesystem::path& workDir, std::size_t index,
                    const std::optional<std::filesystem::path>& tasksDir = std::nullopt);

}  // namespace pexa::fleet
