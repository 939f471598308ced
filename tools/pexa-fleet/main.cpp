// pexa-fleet: many disk images scanned as one piece of work, here or on a Slurm cluster, with one
// report; or the same as a Kubernetes Job to apply elsewhere.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include "common/escaped_field.h"
#include "platform/file_io.h"
#include "platform/program_directory.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-fleet/engine/fleet_merge.h"
#include "tools/pexa-fleet/engine/fleet_plan.h"
#include "tools/pexa-fleet/engine/kubernetes_job.h"
#include "tools/pexa-fleet/engine/local_engine.h"
#include "tools/pexa-fleet/engine/slurm_engine.h"
#include "tools/pexa-fleet/options.h"

namespace {

namespace fleet = pexa::fleet;
using pexa::cli::FleetOptions;

// The signal that asked the fleet to end, 0 while none has. Set by the signal handler, so it cannot be
// anything but a global.
std::atomic<int> interruptedBy{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Does nothing but store the number, as little else is allowed in a signal handler. Scan's stop
// callback looks at the value, and the exit status is made from it.
extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
}

// Returns 2 so that a caller can print the reason and end with the failure status in one
// statement.
int Failed(const std::string& text) {
  std::cerr << "pexa-fleet: " << text << "\n";
  return 2;
}

// The progress on standard error: one line redrawn on a terminal, else a line each time it changes.
class ProgressView {
 public:
  ProgressView() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const fleet::FleetProgress& progress) {
    const std::string line = "images: " + std::to_string(progress.done) + " of " +
                             std::to_string(progress.images) + " done, " + std::to_string(progress.running) +
                             " running, " + std::to_string(progress.failed) +
                             " failed; threats so far: " + std::to_string(progress.threats);
    if (terminal_) {
      // Goes back to the start of the line and erases it, so a shorter text leaves nothing of a
      // longer one behind. No newline is written, which is why shown_ must remember that the line
      // is still open.
      std::cerr << "\r\033[K" << line << std::flush;
      shown_ = true;
    } else {
      std::cerr << line << "\n";
    }
  }
  // Call this before writing anything else to standard error, or the text lands on the end of the
  // progress line. It does nothing when no line is open, so it may be called twice.
  void Clear() {
    if (shown_) {
      std::cerr << "\n" << std::flush;
      shown_ = false;
    }
  }

 private:
  bool terminal_;
  bool shown_ = false;
};

// The fleet's exit status: 2 when an image failed, else 1 when something was found, else 0.
int FleetStatus(const fleet::FleetResult& result) {
  // A failure outranks findings: with one image failed and two with threats the status is 2, since
  // the fleet was not scanned to its end.
  if (result.Count(fleet::TaskState::Failed) > 0) {
    return 2;
  }
  return result.Count(fleet::TaskState::Threats) > 0 ? 1 : 0;
}

// Writes one tab-separated line per image on standard output, while progress and messages go to
// standard error. Names and reasons go through EscapedField because they are fields of such a
// line.
void PrintResult(const fleet::FleetResult& result) {
  for (const fleet::ImageResult& image : result.images) {
    const std::string name = pexa::common::EscapedField(image.image);
    switch (image.outcome.state) {
      case fleet::TaskState::Clean:
        std::cout << "CLEAN\t" << name << "\n";
        break;
      case fleet::TaskState::Threats:
        // The count is threats and suspicious files together: 2 threats and 1 suspicious file
        // print 3.
        std::cout << "THREATS\t" << name << "\t" << image.outcome.threats + image.outcome.suspicious << "\n";
        break;
      case fleet::TaskState::Failed:
        std::cout << "FAILED\t" << name << "\t" << pexa::common::EscapedField(image.outcome.reason) << "\n";
        break;
    }
  }
  std::cout << std::flush;
}

// Used for a scan and for the Kubernetes Job alike. The list is read before the keys, so when both
// files are bad the list's error is the one told.
pexa::common::Result<std::vector<fleet::FleetTask>> TasksOf(const FleetOptions& options) {
  std::vector<std::string> images = options.images;
  if (options.list) {
    auto listed = fleet::ReadImageList(*options.list);
    if (!listed) {
      return listed.Failure();
    }
    // Replaces the images rather than adding to them; the parser has already refused a list
    // together with operands.
    images = std::move(*listed);
  }
  fleet::KeysByImage keys;
  if (options.keys) {
    auto read = fleet::ReadKeysFile(*options.keys);
    if (!read) {
      return read.Failure();
    }
    keys = std::move(*read);
  }
  return fleet::MakeTasks(images, keys);
}

// The scanner is looked for beside this program and not through PATH. The program directory is
// made absolute so that it still names the same folder for a task started from another working
// directory.
fleet::ScanRequest RequestOf(const FleetOptions& options) {
  return {.scanner = pexa::platform::ExecutableDirectory() / "pexa-scan",
          .programDir = std::filesystem::absolute(options.programDir),
          .mode = options.mode,
          .targets = options.targets,
          .speed = options.speed};
}

// Writes the report from the task files in the work folder, prints the verdicts and returns the
// fleet's exit status, or 2 when the merge itself failed.
int Merge(const std::filesystem::path& workDir, const std::filesystem::path& report,
          const std::vector<std::string>& images, std::string_view engine) {
  const auto merged = fleet::MergeFleet(workDir, report, images, engine);
  if (!merged) {
    return Failed(merged.Failure().text);
  }
  PrintResult(*merged);
  std::cerr << "Report: " << pexa::common::EscapedField(report.string())
            << "  page: " << pexa::common::EscapedField(fleet::HtmlPageOf(report).string()) << "\n";
  return FleetStatus(*merged);
}

// Reads the tasks, prepares the work folder, runs or submits what is left to do, then merges. It
// dereferences options.report unchecked, which holds because ParseFleetOptions refuses a scan
// without --report.
int Scan(const FleetOptions& options) {
  auto tasks = TasksOf(options);
  if (!tasks) {
    return Failed(tasks.Failure().text);
  }
  fleet::FleetPlan plan{
      .report = std::filesystem::absolute(*options.report),
      .workDir = std::filesystem::absolute(options.work.value_or(fleet::DefaultWorkDir(*options.report))),
      .tasks = std::move(*tasks),
      .request = RequestOf(options)};
  // Gives the indices of the tasks to run, which with --resume can be fewer than the plan's tasks,
  // or none.
  auto toRun = fleet::PrepareWorkFolder(plan, options.resume);
  if (!toRun) {
    return Failed(toRun.Failure().text);
  }
  if (options.resume) {
    std::cerr << plan.tasks.size() - toRun->size() << " of " << plan.tasks.size()
              << " images have a complete report and are not scanned again\n";
  }
  // Set only now, so an interrupt during the preparation above still ends the program at once in
  // the usual way. From here on it only asks the watch to stop.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  ProgressView view;
  // The progress callback holds a reference to view, so view must outlive every use of watch.
  const fleet::FleetWatch watch{
      .progress = [&view](const fleet::FleetProgress& progress) { view.Show(progress); },
      .stop = [] { return interruptedBy != 0; }};
  // Takes every image of the plan, not only those in toRun, so that the reports kept by --resume
  // are merged too.
  std::vector<std::string> images;
  for (const fleet::FleetTask& task : plan.tasks) {
    images.push_back(task.image);
  }
  if (options.engine == FleetOptions::Engine::Local) {
    const auto ran =
        fleet::RunLocally(plan, *toRun, options.parallel.value_or(fleet::DefaultParallel()), watch);
    view.Clear();
    if (ran.Stopped()) {
      // What the stopped scans wrote is merged too; --resume scans them again.
      std::cerr << "Stopped: the scans still running were ended; --resume scans them again.\n";
      // The merge's own status is dropped: a stopped fleet reports the signal, whatever was found.
      Merge(plan.workDir, plan.report, images, "local");
      // The shell's convention for an end by signal: SIGINT (2) gives 130, SIGTERM (15) gives 143.
      return 128 + interruptedBy;
    }
    if (!ran) {
      return Failed(ran.Failure().text);
    }
    return Merge(plan.workDir, plan.report, images, "local");
  }
  // With every report already complete there is nothing to submit, so the merge is done here
  // without any job.
  if (toRun->empty()) {
    return Merge(plan.workDir, plan.report, images, "slurm");
  }
  // Without --parallel the limit equals the number of tasks submitted, so it holds none of them
  // back.
  const auto jobs = fleet::SubmitToSlurm(plan, *toRun, options.parallel.value_or(toRun->size()),
                                         pexa::platform::ExecutableDirectory() / "pexa-fleet");
  if (!jobs) {
    return Failed(jobs.Failure().text);
  }
  std::cerr << "Submitted Slurm job array " << jobs->array << " (" << toRun->size()
            << " tasks) and gather job " << jobs->gather << "\n";
  const auto watched = fleet::WatchSlurm(plan, *toRun, *jobs, watch);
  view.Clear();
  // Tested before the general failure because a stop is reported as an error as well. Nothing is
  // merged here, as the jobs go on and the gather job will do it.
  if (watched.Stopped()) {
    std::cerr << "Stopped watching. The Slurm jobs " << jobs->array << " and " << jobs->gather
              << " go on; the gather job writes the report when they end (scancel " << jobs->array << " "
              << jobs->gather << " ends them).\n";
    return 128 + interruptedBy;
  }
  if (!watched) {
    return Failed(watched.Failure().text);
  }
  std::string mark;
  // A readable mark, not the status in it, shows that the merge was done: a gather job that ended
  // with 2 because an image failed has still written the report. The results are then only read
  // back for printing.
  if (pexa::platform::ReadWholeFile(fleet::GatheredMark(plan.workDir), mark) == 0 && fleet::DecodeEnd(mark)) {
    const fleet::FleetResult result = fleet::ReadFleet(plan.workDir, images);
    PrintResult(result);
    std::cerr << "Report: " << pexa::common::EscapedField(plan.report.string())
              << "  page: " << pexa::common::EscapedField(fleet::HtmlPageOf(plan.report).string()) << "\n";
    return FleetStatus(result);
  }
  std::cerr << "The gather job " << jobs->gather << " merged nothing (see "
            << (plan.workDir / "gather.log").string() << "): merging here.\n";
  return Merge(plan.workDir, plan.report, images, "slurm");
}

// The command line gives only the work folder; the report's path and the images come from what was
// kept in that folder.
int Gather(const FleetOptions& options) {
  const std::filesystem::path workDir = std::filesystem::absolute(options.taskDir);
  const auto kept = fleet::ReadKeptFleet(workDir);
  if (!kept) {
    return Failed(kept.Failure().text);
  }
  const auto merged = fleet::MergeFleet(workDir, kept->report, kept->images, "slurm");
  if (!merged) {
    // Without the mark, the one watching the jobs merges the fleet itself.
    return Failed(merged.Failure().text);
  }
  // The mark is written only after the merge has succeeded. If writing it fails, the job still
  // returns its status, and the watching program finds no mark and merges again.
  const int status = FleetStatus(*merged);
  (void)fleet::RecordEnd(fleet::GatheredMark(workDir), {status, 0});
  PrintResult(*merged);
  return status;
}

// Starts no scan. Only the manifest goes to standard output, so it can be piped on as it is;
// errors go to standard error with status 2.
int PrintKubernetesJob(const FleetOptions& options) {
  auto tasks = TasksOf(options);
  if (!tasks) {
    return Failed(tasks.Failure().text);
  }
  // Without --parallel the Job may run all its tasks at once.
  const auto manifest = fleet::KubernetesJob({.name = options.jobName,
                                              .container = options.container,
                                              .parallel = options.parallel.value_or(tasks->size())},
                                             *tasks, RequestOf(options));
  if (!manifest) {
    return Failed(manifest.Failure().text);
  }
  std::cout << *manifest << std::flush;
  return 0;
}

int Run(const FleetOptions& options) {
  switch (options.action) {
    case FleetOptions::Action::Scan:
      return Scan(options);
    case FleetOptions::Action::KubernetesJob:
      return PrintKubernetesJob(options);
    case FleetOptions::Action::Gather:
      return Gather(options);
    case FleetOptions::Action::RunTask:
      return fleet::RunPreparedTask(std::filesystem::absolute(options.taskDir), options.taskIndex,
                                    options.tasksFrom);
  }
  // Reached only if action holds a value outside the enum, as each case above returns.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-fleet", .usage = pexa::cli::kFleetUsage},
                            pexa::cli::ParseFleetOptions, Run);
}
