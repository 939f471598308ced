/*
 * Carries one checked command line from ParseFleetOptions to the code that acts on it. The action
 * decides which of the other fields count: a scan and a Kubernetes Job use the images, keys and
 * scan settings, while gathering and running one task use the task folder instead. Fields that are
 * optional keep "not given" apart from a value, so that the default can be chosen later, where the
 * engine and the number of tasks are known.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa::cli {

struct FleetOptions {
  // Stays Scan unless --gather, --run-task or --kubernetes-job was given.
  enum class Action { Scan, KubernetesJob, Gather, RunTask } action = Action::Scan;
  std::filesystem::path programDir;
  // Set whenever the action is Scan, as the parser refuses a scan without it; not set for any
  // other action.
  std::optional<std::filesystem::path> report;  // --report OUT
  // When not given, the folder is derived from the report's path.
  std::optional<std::filesystem::path> work;    // --work DIR
  enum class Engine { Local, Slurm } engine = Engine::Local;
  // Never 0 when it comes from the parser. When not given, the default depends on the use:
  // DefaultParallel() for local scans, the number of tasks to run on Slurm, all tasks for a
  // Kubernetes Job.
  std::optional<std::size_t> parallel;
  std::optional<std::filesystem::path> keys;
  // For a scan or a Job, either this is set or images is filled, never both. The parser does not
  // open the list; its lines are read when the tasks are made.
  std::optional<std::filesystem::path> list;
  std::vector<std::string> images;   // operands
  // Keeps "c" when targets are given, since --target cannot be combined with --quick.
  std::string mode = "c";            // --quick: "a"
  std::vector<std::string> targets;  // --target
  // One of the three words of --speed, kept as text; not set when the option was absent. Refused
  // for a Kubernetes Job.
  std::optional<std::string> speed;
  // Keeps the tasks whose report is complete and runs the others; for scans only.
  bool resume = false;
  std::string jobName;  // --kubernetes-job NAME
  // Filled only for a Kubernetes Job, with the default image name when --container was not given.
  std::string container;
  // One field for two actions, which the parser never lets occur together. It is kept as typed and
  // made absolute where it is used.
  std::filesystem::path taskDir;                   // --gather DIR, --run-task DIR
  // Counted from 0, so the default is also a valid index; it means something only when the action
  // is RunTask.
  std::size_t taskIndex = 0;                       // --run-task's INDEX
  // Given only with --run-task; without it the task's command line is read from taskDir.
  std::optional<std::filesystem::path> tasksFrom;  // --tasks FOLDER
};

// This text is written by hand and nothing ties it to the parser: an option, default or exit
// status changed in the code must be changed here too.
inline constexpr const char* kFleetUsage =
    "usage: pexa-fleet [--program-dir DIR] --report OUT [--engine local|slurm] [--parallel N]\n"
    "                  [--keys FILE] [--work DIR] [--resume] [--quick|--full] [--target WINPATH]...\n"
    "                  [--speed high|normal|lower] (--list FILE | [--] IMAGE...)\n"
    "       pexa-fleet --kubernetes-job NAME [--container IMAGE] [--parallel N] [--keys FILE]\n"
    "                  [--quick|--full] [--target WINPATH]... (--list FILE | [--] IMAGE...)\n"
    "       pexa-fleet --gather DIR\n"
    "       pexa-fleet --run-task DIR INDEX [--tasks FOLDER]\n"
    "  Scans many disk images, one pexa-scan task per image, and merges their reports into OUT\n"
    "  (JSON Lines: every task's records, each with its image, then one fleet summary, last) and an HTML\n"
    "  page beside it (OUT with .html for its extension). Prints CLEAN<TAB>image,\n"
    "  THREATS<TAB>image<TAB>count or FAILED<TAB>image<TAB>reason for each image; exit 0 when every image\n"
    "  is clean, 1 when threats or suspicious files were found and every image was scanned, 2 when an\n"
    "  image could not be scanned to its end or the command line is wrong.\n"
    "  --report  the merged report\n"
    "  --engine  local (the default): the scans run here; slurm: one Slurm job array (a task per image)\n"
    "            and a gather job after it, through sbatch and squeue; the work folder must then be one\n"
    "            every node sees at the same path\n"
    "  --parallel  how many scans run at once (default: half the cores here; every task on Slurm)\n"
    "  --keys    BitLocker secrets: lines of IMAGE<TAB>KIND<TAB>FILE, KIND recovery-key, password or\n"
    "            startup-key; FILE holds the secret, which never goes on a command line\n"
    "  --work    the folder for the tasks' reports, standard error and exit status (default: OUT.tasks)\n"
    "  --resume  run again only the tasks without a complete report (its last line the summary)\n"
    "  --quick   Quick scans (the Windows folder); --full: Full scans, the default\n"
    "  --target  scan this folder of each image (repeatable) instead of a mode\n"
    "  --speed   handed on to each scan\n"
    "  --list    the images, one a line (empty lines and lines starting with # left out)\n"
    "  --kubernetes-job  print a Kubernetes Indexed Job that scans the images (read from the claim\n"
    "            NAME-images at /images, reports to the claim NAME-reports at /reports); nothing is run\n"
    "  --container  the container image of the Job's pods (default pexa-vazazaruzir)\n"
    "  --gather  merge the reports of the fleet whose work folder is DIR (the Slurm gather job, or after\n"
    "            a Kubernetes Job)\n"
    "  --run-task  run task INDEX of the work folder DIR (a Slurm array task or a Kubernetes pod), its\n"
    "            command line read from DIR, or from the folder --tasks names\n";

// Gives nothing for a wrong command line, without saying which argument was at fault. Its own
// checks look only at the arguments, so a list or keys file that does not exist is found out
// later. defaultProgramDir is handed on to the reading of the command line, from which programDir
// is then taken.
std::optional<FleetOptions> ParseFleetOptions(const std::vector<std::string>& args,
                                              std::filesystem::path defaultProgramDir);

}  // namespace pexa::cli
