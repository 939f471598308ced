/*
 * Turns the arguments of pexa-fleet into a FleetOptions, or into nothing when they do not fit
 * together. ReadCommandLine first stores each value through the callbacks in the table; the checks
 * after it then look at combinations, which no single callback can see. Those checks run in order:
 * conflicts first, then the two modes a job uses, then where the images come from, and last the
 * Kubernetes Job and the scan.
 */
#include "tools/pexa-fleet/options.h"

#include <charconv>

#include "tools/options/command_line.h"

namespace pexa::cli {
namespace {

// The whole text must be one decimal number that fits: "12" gives 12, while "", "12x", "-1" and a
// number too large give nothing.
std::optional<std::size_t> Number(const std::string& text) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<FleetOptions> ParseFleetOptions(const std::vector<std::string>& args,
                                              std::filesystem::path defaultProgramDir) {
  FleetOptions options;
  bool quick = false;
  bool full = false;
  std::optional<std::string> engine;
  std::optional<std::filesystem::path> gather;
  std::optional<std::filesystem::path> runTask;
  std::optional<std::string> jobName;
  std::optional<std::string> container;
  // Makes a callback that stores a path in the given optional and refuses an empty one. It keeps a
  // reference, so the optional must stay in place until ReadCommandLine has returned.
  const auto path = [](std::optional<std::filesystem::path>& into) {
    return [&into](const std::string& value) {
      into = value;
      return !value.empty();
    };
  };
  const std::vector<ToolOption> known = {
      Valued("--report", path(options.report)),
      Valued("--work", path(options.work)),
      Valued("--keys", path(options.keys)),
      Valued("--list", path(options.list)),
      Valued("--gather", path(gather)),
      Valued("--run-task", path(runTask)),
      Valued("--tasks", path(options.tasksFrom)),
      Valued("--engine",
             [&engine](const std::string& name) {
               engine = name;
               return name == "local" || name == "slurm";
             }),
      Valued("--parallel",
             [&options](const std::string& text) {
               options.parallel = Number(text);
               // Text that is no number and the number 0 both come out as 0 here, so both are
               // refused.
               return options.parallel.value_or(0) > 0;
             }),
      Valued("--target",
             [&options](const std::string& folder) {
               options.targets.push_back(folder);
               return !folder.empty();
             }),
      Valued("--speed",
             [&options](const std::string& speed) {
               options.speed = speed;
               return speed == "high" || speed == "normal" || speed == "lower";
             }),
      Valued("--kubernetes-job",
             [&jobName](const std::string& name) {
               // Any name passes here, even an empty one: that jobName is set, not what it holds,
               // selects the action.
               jobName = name;
               return true;
             }),
      Valued("--container",
             [&container](const std::string& name) {
               container = name;
               return true;
             }),
      Switch("--quick", quick),
      Switch("--full", full),
      Switch("--resume", options.resume),
  };
  std::optional<CommandLine> line =
      ReadCommandLine(args, std::move(defaultProgramDir), known, Operands::UnlessDashed);
  if (!line) {
    return std::nullopt;
  }
  options.programDir = std::move(line->programDir);
  // At most one of the three may be given; none of them means a scan. Targets take the place of a
  // mode, so they exclude both --quick and --full.
  const int actions = (gather ? 1 : 0) + (runTask ? 1 : 0) + (jobName ? 1 : 0);
  if (actions > 1 || (quick && full) || (!options.targets.empty() && (quick || full))) {
    return std::nullopt;
  }
  // --tasks is left out on purpose, as --run-task accepts it; it is checked on its own below.
  const bool scanOptions = options.report || options.work || options.keys || options.list || engine ||
                           options.parallel || !options.targets.empty() || options.speed || quick || full ||
                           options.resume || container;
  if (gather || runTask) {
    // Only what a job runs, with nothing else.
    if (scanOptions || (gather && (options.tasksFrom || !line->operands.empty()))) {
      return std::nullopt;
    }
    if (gather) {
      options.action = FleetOptions::Action::Gather;
      options.taskDir = *gather;
      return options;
    }
    // The index is the one operand, as in "--run-task DIR 3". Unlike --parallel it may be 0.
    const auto index = line->operands.size() == 1 ? Number(line->operands.front()) : std::nullopt;
    if (!index) {
      return std::nullopt;
    }
    options.action = FleetOptions::Action::RunTask;
    options.taskDir = *runTask;
    options.taskIndex = *index;
    return options;
  }
  // Only --run-task takes --tasks, and that case has returned by now.
  if (options.tasksFrom) {
    return std::nullopt;
  }
  // Images come from a list or from the command line.
  if (options.list.has_value() == !line->operands.empty()) {
    // The two sides are equal when both a list and operands are given and also when neither is, so
    // exactly one source remains.
    return std::nullopt;
  }
  options.images = std::move(line->operands);
  // Full is the default, so --full changes nothing here; it only conflicts with --quick and
  // --target.
  options.mode.assign(1, quick ? 'a' : 'c');
  if (jobName) {
    // These belong to a scan started from here; the Job has its own place for reports, and each
    // one is refused rather than ignored.
    if (options.report || options.work || engine || options.resume || options.speed) {
      return std::nullopt;
    }
    options.action = FleetOptions::Action::KubernetesJob;
    options.jobName = *jobName;
    options.container = container.value_or("pexa-vazazaruzir");
    return options;
  }
  // Scan relies on the report being set, and a container means something only to the Job.
  if (!options.report || container) {
    return std::nullopt;
  }
  // An engine that was not given compares unequal to "slurm", which makes Local the default.
  options.engine = engine == "slurm" ? FleetOptions::Engine::Slurm : FleetOptions::Engine::Local;
  return options;
}

}  // namespace pexa::cli
