/*
 * Hands a fleet to Slurm as two batch jobs and follows them from outside. SubmitToSlurm writes two
 * shell scripts into the work folder and submits a job array, with one array task per image, and
 * then a gather job that depends on it. WatchSlurm takes the two job ids and polls, combining what
 * squeue lists with the files the tasks leave in the work folder. Every Slurm command goes through
 * RunCommand, which keeps its output in files there.
 */
#include "tools/pexa-fleet/engine/slurm_engine.h"

#include <chrono>
#include <map>
#include <thread>

#include "platform/child_process.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "tools/pexa-fleet/engine/task_outcome.h"

namespace pexa::fleet {
namespace {

using common::Error;
using common::ErrorKind;

// With kFailedLooks at 120, squeue may fail for about 120 × 0.5 s = 60 s, plus its own running
// time, before the watch gives up.
constexpr auto kLook = std::chrono::milliseconds(500);
// squeue failing this many looks in a row (the controller is gone) ends the watch.
constexpr int kFailedLooks = 120;

// `end` is empty when the program could not be started, and `lastError` then holds the reason;
// otherwise `lastError` is the last line of its standard error.
struct Output {
  std::optional<platform::ProcessEnd> end;
  std::string standardOutput;
  std::string lastError;
};

// An unset PATH is treated as an empty one.
std::optional<std::filesystem::path> OnSearchPath(const char* name) {
  return platform::FindInSearchPath(name, platform::Environment("PATH").value_or(""));
}

// Runs a Slurm command to its end, its output kept in the work folder.
Output RunCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workDir, const std::string& name) {
  // The file names depend only on `name`, so each call with the same name reuses them. WatchSlurm
  // relies on this when it reads squeue.err after a failed look.
  const std::filesystem::path out = workDir / (name + ".out");
  const std::filesystem::path err = workDir / (name + ".err");
  std::string failure;
  auto process = platform::WatchedProcess::Start(program, arguments, out, err, failure);
  Output output;
  if (!process) {
    output.lastError = failure;
    return output;
  }
  // Waits first, so that the output files are complete when they are read.
  output.end = process->Wait();
  (void)platform::ReadWholeFile(out, output.standardOutput);
  output.lastError = LastLine(err);
  return output;
}

// Returns the bare job id, which the callers put into a dependency option and into keys for
// looking up the queue.
common::Result<std::string> Submit(const std::filesystem::path& sbatch,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workDir, const std::string& name) {
  const Output output = RunCommand(sbatch, arguments, workDir, name);
  // --parsable prints "ID" or "ID;CLUSTER".
  std::string id = output.standardOutput.substr(0, output.standardOutput.find_first_of(";\n"));
  // Success needs both a zero exit status and an id of digits alone: "123;alpha" has been cut to
  // "123", while a message printed in place of an id is refused here.
  if (!output.end || output.end->exitStatus != 0 || id.empty() ||
      id.find_first_not_of("0123456789") != std::string::npos) {
    return Error{ErrorKind::Refused, "sbatch refused the " + name + " job" +
                                         (output.lastError.empty() ? "" : ": " + output.lastError)};
  }
  return id;
}

// The "#!/bin/sh" has to be the first line, as sbatch accepts only a script that names its
// interpreter.
common::Status WriteScript(const std::filesystem::path& file, const std::string& body) {
  const std::string script = "#!/bin/sh\n" + body;
  if (const int error = platform::ReplaceFile(file, script); error != 0) {
    return Error{ErrorKind::Unwritable,
                 "cannot write " + file.string() + ": " + platform::SystemErrorText(error)};
  }
  return {};
}

// The queue's view of our jobs: for each listed job or array task ("123", "123_4"), its state.
std::optional<std::map<std::string, std::string>> Queue(const std::filesystem::path& squeue,
                                                        const std::filesystem::path& workDir) {
  // Only our own jobs: an id asked for by -j that the controller has forgotten would fail the command.
  const Output output =
      RunCommand(squeue, {"--noheader", "--array", "--me", "--format=%i %T"}, workDir, "squeue");
  // A failed look must differ from an empty queue: WatchSlurm takes a task missing from the map as
  // ended, so an empty map here would end them all.
  if (!output.end || output.end->exitStatus != 0) {
    return std::nullopt;
  }
  // --array gives each array task a line of its own. Without it waiting tasks would be folded into
  // one entry such as "123_[5-9]", and a search for "123_5" would miss.
  std::map<std::string, std::string> jobs;
  std::size_t start = 0;
  const std::string& text = output.standardOutput;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line break.
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Split at the first blank: "123_4 RUNNING" becomes the key "123_4" with the state "RUNNING".
    // A line without a blank is passed over.
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) {
      jobs[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  return jobs;
}

}  // namespace

std::filesystem::path GatheredMark(const std::filesystem::path& workDir) {
  return workDir / "gathered";
}

// Makes one word of any text for sh. Within single quotes nothing is special but the quote itself,
// so each one closes the quotes, adds an escaped quote and opens them again: it's becomes
// 'it'\''s'.
std::string ShellWord(std::string_view text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// Writes indices in the form sbatch's --array takes, with runs shortened: 0, 1, 2, 5, 7, 8 become
// "0-2,5,7-8". Runs are found only between neighbours, so ascending input gives the shortest list.
// No indices give empty text, which is no valid array, so callers need at least one.
std::string ArrayIndices(const std::vector<std::size_t>& indices) {
  std::string list;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t last = i;
    // Moves `last` to the end of the run that starts at i; for a single index it stays at i and no
    // "-" is written.
    while (last + 1 < indices.size() && indices[last + 1] == indices[last] + 1) {
      ++last;
    }
    // Appended piece by piece: GCC at -O3 takes a literal added before a temporary for an overlapping copy.
    if (!list.empty()) {
      list += ',';
    }
    list += std::to_string(indices[i]);
    if (last > i) {
      list += '-';
      list += std::to_string(indices[last]);
    }
    i = last + 1;
  }
  return list;
}

// The order matters: the checks and both scripts come before the first submission, and the array
// before the gather job, which needs its id.
common::Result<SlurmJobs> SubmitToSlurm(const FleetPlan& plan, const std::vector<std::size_t>& toRun,
                                        std::size_t parallel, const std::filesystem::path& fleetProgram) {
  const auto sbatch = OnSearchPath("sbatch");
  // squeue is used only by WatchSlurm, but looking for it here finds it missing before any job has
  // been submitted.
  if (!sbatch || !OnSearchPath("squeue")) {
    return Error{ErrorKind::NotFound, "the Slurm engine needs sbatch and squeue on PATH"};
  }
  const std::string work = plan.workDir.string();
  // sbatch reads "%" in a file name as a pattern, and a line break would end the option.
  if (work.find_first_of("%\n\r") != std::string::npos) {
    return Error{ErrorKind::Refused,
                 "Slurm cannot write into a work folder whose name holds \"%\" or a line "
                 "break: name another with --work"};
  }
  // Paths are quoted by ShellWord, while $SLURM_ARRAY_TASK_ID stays in double quotes so that the
  // shell on the node expands it to the index of the task. exec replaces the shell, so Slurm sees
  // the program's own exit status.
  if (auto written =
          WriteScript(plan.workDir / "array.sh",
                      "# One task of a pexa-fleet job array: the scan of the image of its index.\nexec " +
                          ShellWord(fleetProgram.string()) + " --run-task " + ShellWord(work) +
                          " \"$SLURM_ARRAY_TASK_ID\"\n");
      !written) {
    return written.Failure();
  }
  if (auto written =
          WriteScript(plan.workDir / "gather.sh",
                      "# The gather job of a pexa-fleet: merges the reports of its tasks.\nexec " +
                          ShellWord(fleetProgram.string()) + " --gather " + ShellWord(work) + "\n");
      !written) {
    return written.Failure();
  }
  // A mark from an earlier run in this folder must be gone before the new jobs can begin.
  platform::RemoveQuietly(GatheredMark(plan.workDir));
  SlurmJobs jobs;
  // The part after "%" in --array limits how many tasks run at once: "0-2,5%4" means at most four.
  // In the log's name %A is the array's job id and %a the task's index, so each task has its own
  // log.
  auto array =
      Submit(*sbatch,
             {"--parsable", "--job-name=pexa-fleet", "--chdir=" + work,
              "--array=" + ArrayIndices(toRun) + "%" + std::to_string(std::max<std::size_t>(parallel, 1)),
              "--output=" + work + "/slurm-%A_%a.log", (plan.workDir / "array.sh").string()},
             plan.workDir, "array");
  if (!array) {
    return array.Failure();
  }
  jobs.array = *array;
  // afterany lets the gather job start once all tasks have ended, however they ended; with afterok
  // a single failed scan would keep the reports from being merged.
  auto gather = Submit(
      *sbatch,
      {"--parsable", "--job-name=pexa-fleet-gather", "--chdir=" + work, "--dependency=afterany:" + jobs.array,
       "--output=" + work + "/gather.log", (plan.workDir / "gather.sh").string()},
      plan.workDir, "gather");
  // The array is already submitted and is not cancelled, so the error names its id for the user to
  // act on.
  if (!gather) {
    return Error{ErrorKind::Refused,
                 gather.Failure().text + " (the job array " + jobs.array + " runs without it)"};
  }
  jobs.gather = *gather;
  return jobs;
}

// Only watches: a stop returns at once and leaves the submitted jobs in Slurm. An exit file of a
// task in `toRun` counts as its end, so one from an earlier attempt must be gone before the watch
// begins.
common::Status WatchSlurm(const FleetPlan& plan, const std::vector<std::size_t>& toRun, const SlurmJobs& jobs,
                          const FleetWatch& watch) {
  const auto squeue = OnSearchPath("squeue");
  if (!squeue) {
    return Error{ErrorKind::NotFound, "the Slurm engine needs squeue on PATH"};
  }
  std::vector<bool> pending(plan.tasks.size(), false);
  for (const std::size_t index : toRun) {
    pending[index] = true;
  }
  // Lives outside the loop so that each task keeps the same counter from look to look.
  std::map<std::size_t, ThreatCounter> counters;
  FleetProgress shown;
  int failedLooks = 0;
  while (true) {
    if (watch.stop()) {
      return common::StoppedError();
    }
    const auto queue = Queue(*squeue, plan.workDir);
    if (!queue) {
      if (++failedLooks >= kFailedLooks) {
        return Error{ErrorKind::Failed, "squeue keeps failing: " + LastLine(plan.workDir / "squeue.err")};
      }
      std::this_thread::sleep_for(kLook);
      continue;
    }
    // Only failures in a row count towards the limit.
    failedLooks = 0;
    // Built from nothing at each look, so the tasks are counted afresh and no total can drift.
    FleetProgress progress{.images = plan.tasks.size()};
    for (const FleetTask& task : plan.tasks) {
      const TaskFiles files = FilesOf(plan.workDir, task.index);
      // A task has ended when it left its exit status, or when the queue no longer holds it.
      const auto listed = queue->find(jobs.array + "_" + std::to_string(task.index));
      // Either sign is enough: the exit file can show the end while the queue still lists the
      // task, and a task that was killed before writing one simply leaves the queue.
      const bool ended = platform::KindOf(files.exit) == platform::FileKind::File || listed == queue->end();
      if (pending[task.index] && !ended) {
        // A task still "PENDING" counts as neither running nor done; any other listed state counts
        // as running.
        if (listed != queue->end() && listed->second != "PENDING") {
          ++progress.running;
          counters[task.index].Update(files.report);
          progress.threats += counters[task.index].Threats();
        }
        continue;
      }
      // Reached by ended tasks and by those not in `toRun`, whose results from an earlier run
      // count as done.
      const TaskOutcome outcome = JudgeTask(files, ReadTaskReport(files.report));
      ++progress.done;
      progress.failed += outcome.state == TaskState::Failed ? 1 : 0;
      progress.threats += outcome.threats;
    }
    if (progress != shown) {
      watch.progress(progress);
      shown = progress;
    }
    // The gather job starts only once the array has ended: when it has left the queue, all is over.
    if (!queue->contains(jobs.gather) && progress.running == 0 && progress.done == progress.images) {
      return {};
    }
    std::this_thread::sleep_for(kLook);
  }
}

}  // namespace pexa::fleet
