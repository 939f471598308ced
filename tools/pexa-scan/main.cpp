// pexa-scan: the scanner's job without a window, for scripts, servers and tests. It runs the same job
// with the same 100 ms tick; its "views" are what it prints when the job is over.

#include <unistd.h>

#include <iostream>

#include "common/database/database_set.h"
#include "common/escaped_field.h"
#include "common/report_file.h"
#include "common/scan_mode.h"
#include "common/target_lists.h"
#include "platform/shell_folders.h"
#include "platform/stop_signals.h"
#include "scanner/engine/scan_report.h"
#include "scanner/engine/scan_session.h"
#include "scanner/engine/scan_summary.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-scan/database_summary.h"
#include "tools/pexa-scan/image_drives.h"
#include "tools/pexa-scan/image_run.h"
#include "tools/pexa-scan/job_run.h"
#include "tools/pexa-scan/options.h"
#include "tools/pexa-scan/partition_mount.h"
#include "tools/pexa-scan/report_end.h"
#include "tools/pexa-scan/result_lines.h"
#include "tools/pexa-scan/run_coverage.h"
#include "tools/pexa-scan/run_drives.h"
#include "tools/pexa-scan/scan_targets.h"
#include "tools/pexa-scan/scan_verdict.h"
#include "tools/pexa-scan/threat_removal.h"

namespace {

int Scan(const pexa::cli::Options& options) {
  using namespace pexa::cli;  // NOLINT(google-build-using-namespace): this tool's own steps
  namespace common = pexa::common;
  // Ctrl-C and SIGTERM stop the scan, with what was found so far printed.
  const pexa::platform::StopOnSignals interrupt;
  pexa::scanner::ScanReport report;
  if (options.reportFile) {
    auto created = pexa::common::ReportFile::Create(*options.reportFile);
    if (!created) {
      std::cerr << "pexa-scan: " << created.Failure().text << "\n";
      return 2;  // before anything is mounted or scanned
    }
    report = pexa::scanner::ScanReport(std::move(created).Value());
  }
  // A run refused before its scan ends its report too, with the reason.
  const auto refused = [&report](const std::string& reason) {
    report.End({}, pexa::scanner::ScanStatus::Failed, reason);
    return 2;
  };
  if (options.image && options.remove) {
    // Nothing is opened, asked for or scanned: an image is never written to.
    std::cerr << "pexa-scan: " << kImageReadOnly << "\n";
    return refused(kImageReadOnly);
  }
  MountOutcome mounting;
  if (options.mount != Options::Mount::None) {
    mounting = MountWindowsPartitions(options.mount == Options::Mount::ReadWrite);
    if (!mounting.asked) {
      return refused("the disk service could not be asked for the Windows partitions");
    }
  }
  const std::optional<pexa::platform::DriveMap> runDrives = RunDrives(options);
  if (!runDrives) {
    std::cerr << "pexa-scan: a --drive names no drive letter or no absolute folder\n";
    return refused("a --drive names no drive letter or no absolute folder");
  }
  const pexa::platform::DriveMap& drives = *runDrives;
  // A disk image's drives stand in for the drive map's wherever the scan reaches files.
  std::optional<RunImage> image;
  if (options.image) {
    common::Result<RunImage> opened = OpenImageOfRun(options);
    if (!opened) {
      std::cerr << "pexa-scan: " << opened.Failure().text << "\n";
      return refused(opened.Failure().text);
    }
    image = std::move(opened).Value();
  }
  if (options.listDrives) {
    if (image) {
      PrintImageDrives(image->volumes->Image());
    } else {
      PrintDrives(drives, mounting);
    }
    return 0;
  }
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(options.programDir);
  const pexa::common::FolderTable folders =
      image ? ImageFolderTable(*image)
            : pexa::common::BuildFolderTable(pexa::platform::SpecialFolders::ForCurrentUser(drives));
  const auto coverageOf = [&](pexa::common::ScanMode mode, const std::vector<std::string>& targets) {
    return image ? ImageCoverageOf(mode, targets, *image, folders)
                 : CoverageOf(mode, targets, drives, folders, mounting);
  };

  std::optional<std::string> databaseError;  // the scan runs with what could be loaded
  pexa::database::DatabaseSet databases;
  if (auto error = pexa::database::LoadDatabaseSet(databases, source)) {
    std::cerr << *error << "\n";
    databaseError = *error;
  }

  for (const std::string& target : options.targets) {
    if (const auto reason =
            image ? UnusableTarget(target, *image->volumes) : UnusableTarget(target, drives)) {
      std::cerr << "pexa-scan: cannot scan \"" << pexa::common::EscapedField(target) << "\": " << *reason
                << "\n";
      return refused("cannot scan \"" + target + "\": " + *reason);
    }
  }

  const pexa::common::ScanMode mode = RunMode(options);
  if (mode == pexa::common::ScanMode::Quick && !pexa::common::HasWindowsFolder(folders)) {
    // Nothing to walk: the summary says what there was instead, and its verdict why.
    const pexa::scanner::JobState nothing;
    const pexa::scanner::ScanCoverage coverage = coverageOf(mode, {});
    PrintVerdict(coverage, nothing);
    report.End(pexa::scanner::SummarizeScan(coverage, nothing), pexa::scanner::ScanStatus::Incomplete);
    return 2;
  }

  pexa::scanner::ScanSession session(
      {.databases = databases,
       .folders = folders,
       .keys = source.keys,
       .drives = drives,
       .programDir = options.programDir,
       // The total only feeds the percentage of the progress line, which only a terminal shows.
       .countFiles = ::isatty(STDERR_FILENO) == 1,
       .targets = options.targets.empty() ? std::nullopt : std::optional(TargetFolders(options.targets)),
       .volumes = image ? image->volumes : nullptr});
  pexa::scanner::JobState& state = session.State();
  state.speed = options.speed;
  // Named targets never go through path.ls, which another scan of this installation may be writing at
  // the same time.
  if (options.targets.empty()) {
    const auto leftOut = image ? WriteImageModeTargets(mode, options.programDir, folders, *image)
                               : pexa::common::WriteModeTargets(mode, options.programDir, folders, drives);
    if (!leftOut.empty()) {
      std::cerr << "pexa-scan: " << pexa::common::LeftOutText(leftOut) << "\n";
      return refused(pexa::common::LeftOutText(leftOut));  // the scan would walk less than the mode asks for
    }
  }
  std::cerr << "You have selected " << pexa::common::CaptionOf(mode) << "\n";
  session.Start(interrupt.Token());
  const pexa::scanner::ScanCoverage coverage = coverageOf(mode, session.Job().Targets());

  const JobOutcome outcome = RunJob(session, report, interrupt);

  const bool printed = WriteResults(options, state);
  EndReport(report, coverage, state, outcome, databaseError);
  if (outcome.signal != 0) {
    // What was found so far is printed; nothing is removed on a run the user cut short.
    PrintSummary(coverage, state);
    std::cerr << "Scan interrupted.\n";
    return 128 + outcome.signal;
  }
  if (outcome.failed) {
    PrintSummary(coverage, state);  // the failure was said as it came: no verdict claims a scan
  } else {
    PrintVerdict(coverage, state);
  }
  // Without a threat there is nothing to remove and nothing to log.
  // An image is scanned read-only: nothing on it is removed.
  const bool removalFailed = options.remove && !image && !RemoveAllFound(options, drives, state);
  if (databaseError || outcome.failed || removalFailed || !coverage.Complete() || report.Failure()) {
    return 2;
  }
  return printed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(
      argc, argv,
      {.name = "pexa-scan", .usage = pexa::cli::kUsage, .versionDetail = pexa::cli::PrintDatabaseSet},
      pexa::cli::ParseOptions, Scan);
}
