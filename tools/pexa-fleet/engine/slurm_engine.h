#pragma once
// The fleet on a Slurm cluster: one job array, a task per image (at most N running at once), and one
// gather job that waits for every task of the array however it ended (afterany) and merges their
// reports. Only sbatch and squeue are used: sites without accounting have no sacct, so how a task went
// is read from the files it left in the work folder, which must be one that every node sees at the same
// path.
//
// The job scripts hold nothing but this program's path and the work folder's, each in single quotes;
// the tasks' command lines are in the work folder, where no shell reads them.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "tools/pexa-fleet/engine/fleet_plan.h"
#include "tools/pexa-fleet/engine/fleet_progress.h"

namespace pexa::fleet {

struct SlurmJobs {
  std::string array;   // the job array's id
  std::string gather;  // the gather job's id
};

// The file the gather job leaves when it merged the fleet: "exit N", N its exit status.
std::filesystem::path GatheredMark(const std::filesystem::path& workDir);

// The text as one word for sh: in single quotes, each quote inside written '\''.
std::string ShellWord(std::string_view text);

// "0-5", "1,3,7-9": the indices as sbatch --array takes them.
std::string ArrayIndices(const std::vector<std::size_t>& indices);

// Submits the tasks `toRun` of a prepared work folder and the gather job; `fleetProgram` is this
// program, which each task and the gather job run (with --run-task and --gather).
common::Result<SlurmJobs> SubmitToSlurm(const FleetPlan& plan, const std::vector<std::size_t>& toRun,
                                        std::size_t parallel, const std::filesystem::path& fleetProgram);

// Watches the jobs until the gather job has left the queue, telling the progress as the tasks' files
// show it. A Stopped error when the watch was stopped (the jobs go on); a Failed one when squeue kept
// failing.
common::Status WatchSlurm(const FleetPlan& plan, const std::vector<std::size_t>& toRun, const SlurmJobs& jobs,
                          const FleetWatch& watch);

}  // namespace pexa::fleet
