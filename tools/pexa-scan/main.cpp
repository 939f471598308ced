// pexa-scan: the scanner's job without a window, for scripts, servers and tests. It runs the same job
// with the same 100 ms tick; its "views" are what it prints when the job is over.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>

#include "common/control_character.h"
#include "common/database/database_set.h"
#include "common/escaped_field.h"
#include "common/history_log.h"
#include "common/path_tokens.h"
#include "common/report_file.h"
#include "common/scan_mode.h"
#include "common/short_date.h"
#include "common/target_lists.h"
#include "common/text_file.h"
#include "platform/disk_service.h"
#include "platform/drive_map.h"
#include "platform/file_io.h"
#include "platform/mount_table.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/progress.h"
#include "scanner/engine/removal.h"
#include "scanner/engine/scan_coverage.h"
#include "scanner/engine/scan_report.h"
#include "scanner/engine/scan_session.h"
#include "scanner/engine/scan_summary.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-scan/database_summary.h"
#include "tools/pexa-scan/options.h"

namespace {

using pexa::scanner::JobEvent;

constexpr auto kTick = std::chrono::milliseconds(100);

// The signal that asked the scan to end (SIGINT, SIGTERM), 0 while none has. Set by the signal
// handler, so it cannot be anything but a global.
std::atomic<int> interruptedBy{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
}

// The redrawn progress line on a terminal.
class ProgressLine {
 public:
  ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}
  void Show(const pexa::scanner::Progress& progress) {
    if (!enabled_) {
      return;
    }
    std::string line =
        std::to_string(progress.walkedFiles) + " files  " + progress.percent + "  " + progress.currentPath;
    constexpr std::size_t kWidth = 79;
    if (line.size() > kWidth) {
      line.resize(kWidth);
    }
    std::cerr << "\r\033[K" << line << std::flush;
    shown_ = true;
  }
  void Clear() {
    if (shown_) {
      std::cerr << "\r\033[K" << std::flush;
      shown_ = false;
    }
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

// The named folders as a scan walks them: one trailing backslash removed, as path.ls is written.
std::vector<std::string> TargetFolders(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    if (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
  }
  return folders;
}

// Why a folder named with --target cannot be scanned; nothing when it can.
std::optional<std::string> UnusableTarget(const std::string& target, const pexa::platform::DriveMap& drives) {
  if (target.empty()) {
    return "the folder name is empty";
  }
  if (pexa::common::HasControlCharacter(target)) {
    return "the folder name holds a control character";
  }
  if (!drives.ToNative(target)) {
    return "it is on no mapped drive";
  }
  const auto resolved = drives.Resolve(target);
  if (!resolved) {
    return "it does not exist";
  }
  if (pexa::platform::KindOf(resolved->native) != pexa::platform::FileKind::Directory) {
    return "it is not a folder";
  }
  return std::nullopt;
}

// The mode of the run: named targets make a Custom scan of their own.
pexa::common::ScanMode RunMode(const pexa::cli::Options& options) {
  return options.targets.empty() ? pexa::common::ModeOfArgument(*options.mode)
                                 : pexa::common::ScanMode::Custom;
}

// The window's "Remove" with every row checked: one driver request per threat, then the history
// records of the files that went. False when a threat is still there afterwards or the records could
// not be appended.
bool RemoveAll(const pexa::cli::Options& options, const pexa::platform::DriveMap& drives,
               const std::vector<pexa::scanner::ThreatResult>& threats) {
  std::vector<pexa::scanner::ThreatRow> rows;
  rows.reserve(threats.size());
  for (const auto& threat : threats) {
    rows.emplace_back(true, threat.name, threat.path, threat.identity);
  }
  // Its end closes the device and stops and deletes the driver service, as the window's end does.
  pexa::scanner::DriverControl driver(options.programDir, drives);
  const auto outcome = pexa::scanner::RemoveThreats(
      rows, pexa::scanner::RemovalKind::Remove, driver, pexa::common::ShortDate(),
      [&rows](std::size_t row, const pexa::scanner::DeleteResult& result) {
        std::cout << "REMOVED\t" << pexa::common::EscapedField(rows[row].name) << "\t"
                  << pexa::common::EscapedField(rows[row].path) << "\t";
        if (result.stillThere) {
          std::cout << "still there\t" << pexa::common::EscapedField(result.reason) << "\n";
        } else {
          std::cout << "gone\n";
        }
      });
  std::cout.flush();
  for (const std::string& drive : outcome.readOnlyDrives) {
    std::cerr << drive << "\n";
  }
  try {
    const auto leftOut = pexa::common::AppendHistory(options.programDir, outcome.historyRecords);
    if (!leftOut.empty()) {
      std::cerr << pexa::common::LeftOutText(leftOut) << "\n";
      return false;
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return false;
  }
  return outcome.notRemoved.empty();
}

// The drive map of this run: the one given with --drive, else the installation's. A given map is handed
// on to the force-delete helper through the environment it inherits.
std::optional<pexa::platform::DriveMap> RunDrives(const pexa::cli::Options& options) {
  if (options.drives.empty()) {
    return pexa::platform::DriveMap::ForProgram(options.programDir);
  }
  auto drives = pexa::platform::DriveMap::FromLetters(options.drives);
  if (drives) {
    ::setenv("PEXA_DRIVES", drives->Described().c_str(), 1);
  }
  return drives;
}

// What --mount could not mount: the partitions the disk service refused, each with its reason.
struct MountOutcome {
  bool asked = true;  // false when the disk service could not be asked at all
  std::vector<pexa::scanner::Uncovered> refused;
};

// --mount: mounts every Windows partition the disk service has not mounted, saying so on standard error.
// A partition the service refuses (a damaged file system, a type it cannot mount) is warned about and
// left out; the others are mounted and scanned all the same.
MountOutcome MountWindowsPartitions(bool readWrite) {
  MountOutcome outcome;
  auto listed = pexa::platform::UnmountedWindowsPartitions();
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    std::cerr << "pexa-scan: " << *failure << "\n";
    outcome.asked = false;
    return outcome;
  }
  for (const pexa::platform::Partition& partition : std::get<std::vector<pexa::platform::Partition>>(listed)) {
    const auto mounted = pexa::platform::MountPartition(partition, readWrite);
    if (const auto* failure = std::get_if<std::string>(&mounted)) {
      std::cerr << "pexa-scan: warning: " << *failure << "; the other drives are scanned\n";
      outcome.refused.push_back(
          {partition.device,
           {},
           "not mounted: " + *failure,
           "Repair the file system in Windows (chkdsk), or mount the partition by hand, and "
           "scan again.",
           true});
      continue;
    }
    std::cerr << "Mounted " << partition.device << " (" << partition.fsType
              << (partition.label.empty() ? "" : ", " + partition.label) << ") on "
              << std::get<std::filesystem::path>(mounted).string() << (readWrite ? "\n" : " read-only\n");
  }
  return outcome;
}

// What a scan of the mode over the targets covers: the drives of the map, the machine's locked volumes
// and the partitions --mount could not mount.
pexa::scanner::ScanCoverage CoverageOf(pexa::common::ScanMode mode, const std::vector<std::string>& targets,
                                       const pexa::platform::DriveMap& drives,
                                       const pexa::common::FolderTable& folders,
                                       const MountOutcome& mounting) {
  pexa::scanner::ScanCoverage coverage =
      pexa::scanner::PlanCoverage(mode, targets, drives, folders, pexa::platform::ReadMountInfo(),
                                  pexa::platform::LockedVolumesOfMachine());
  coverage.notScanned.insert(coverage.notScanned.end(), mounting.refused.begin(), mounting.refused.end());
  return coverage;
}

// --drives: one line per drive: letter, native folder, type, and whether it is mounted read-only; then
// one per locked volume, which no letter shows: "-", its device, "BitLocker" and why it is not scanned;
// then one per partition --mount could not mount: "-", its device, "unmounted" and the reason.
void PrintDrives(const pexa::platform::DriveMap& drives, const MountOutcome& mounting) {
  for (const char letter : drives.Letters()) {
    const std::filesystem::path target = *drives.Target(letter);
    std::cout << letter << ":\t" << pexa::common::EscapedField(target.string()) << "\t"
              << pexa::platform::DriveTypeName(drives.TypeOf(letter)) << "\t"
              << (pexa::platform::MountedReadOnly(target) ? "read-only" : "read-write") << "\n";
  }
  for (const pexa::platform::LockedVolume& volume : pexa::platform::LockedVolumesOfMachine()) {
    std::cout << "-\t" << pexa::common::EscapedField(volume.device) << "\tBitLocker\t"
              << pexa::scanner::kBitLockerText << "\n";
  }
  for (const pexa::scanner::Uncovered& refused : mounting.refused) {
    std::cout << "-\t" << pexa::common::EscapedField(refused.name) << "\tunmounted\t"
              << pexa::common::EscapedField(refused.reason) << "\n";
  }
}

// --unreadable: one line per file or folder that could not be read: its path and the reason, escaped.
void WriteUnreadable(const std::filesystem::path& file, const pexa::scanner::JobState& state) {
  std::vector<std::string> lines;
  for (const pexa::scanner::UnreadableEntry& entry : state.UnreadableEntries()) {
    lines.push_back(pexa::common::EscapedField(entry.path) + "\t" + pexa::common::EscapedField(entry.reason));
  }
  pexa::common::WriteTextLines(file, lines);
}

void PrintSummary(const pexa::scanner::ScanCoverage& coverage, const pexa::scanner::JobState& state) {
  for (const std::string& line : pexa::scanner::SummaryLines(coverage, state)) {
    std::cerr << line << "\n";
  }
}

// The summary, then the verdict that ends the log, and what to do when the scan missed something.
void PrintVerdict(const pexa::scanner::ScanCoverage& coverage, const pexa::scanner::JobState& state) {
  PrintSummary(coverage, state);
  std::cerr << pexa::scanner::Verdict(coverage) << "\n";
  if (const pexa::scanner::Uncovered* gap = coverage.FirstShortfall()) {
    std::cerr << gap->advice << "\n";
  }
}

struct JobOutcome {
  bool failed = false;  // the job reported a failure
  std::string failure;  // what it said
  int signal = 0;       // the signal that stopped the scan before its end, if one did
};

// The owner's side of the job: the 100 ms tick (progress line and views) and the job's events, shown
// as they arrive, until the work has come to its end. A signal stops the job at the next tick; the log
// lines that follow would claim a finished scan, so they are not shown. The results go into the report
// as each tick takes them. The verdict is the caller's.
JobOutcome RunJob(pexa::scanner::ScanSession& session, pexa::scanner::ScanReport& report) {
  ProgressLine progressLine;
  bool ended = false;
  JobOutcome outcome;
  const auto show = [&](const std::string& line) {
    progressLine.Clear();
    std::cerr << line << "\n";
  };
  const auto carryOut = [&](const JobEvent& event) {
    if (event.kind == JobEvent::Kind::Log) {
      if (outcome.signal == 0) {
        show(event.line);
      }
      return;
    }
    if (!pexa::scanner::IsEnd(event.phase)) {
      return;
    }
    ended = true;
    if (event.phase == pexa::scanner::JobPhase::Failed) {
      outcome.failed = true;
      outcome.failure = event.error->text;
      show(event.error->text);
    }
  };
  auto nextTick = std::chrono::steady_clock::now() + kTick;
  while (!ended) {
    const std::vector<JobEvent> events = session.DrainBy(nextTick);
    if (std::chrono::steady_clock::now() >= nextTick) {
      nextTick += kTick;
      if (outcome.signal == 0 && interruptedBy != 0) {
        outcome.signal = interruptedBy;
        session.Stop();
        show("Stop Scan!");
      }
      progressLine.Show(session.Tick());
      // No rows to show them in: the take records them as shown, as the window's views would.
      report.Add(session.TakeNewResults());
    }
    std::for_each(events.begin(), events.end(), carryOut);
  }
  session.Job().Join();
  report.Add(session.TakeNewResults());
  progressLine.Clear();
  return outcome;
}

// Whether every threat found (if any) is gone.
bool RemoveAllFound(const pexa::cli::Options& options, const pexa::platform::DriveMap& drives,
                    const pexa::scanner::JobState& state) {
  const std::vector<pexa::scanner::ThreatResult> threats = state.ThreatResults();
  return threats.empty() || RemoveAll(options, drives, threats);
}

// The report's summary: the facts of the one printed, how the scan ended and why, when it fell short.
// A report that could not be written whole says so on standard error.
void EndReport(pexa::scanner::ScanReport& report, const pexa::scanner::ScanCoverage& coverage,
               const pexa::scanner::JobState& state, const JobOutcome& outcome,
               const std::optional<std::string>& databaseError) {
  using pexa::scanner::ScanStatus;
  std::string reason;
  ScanStatus status = ScanStatus::Complete;
  if (outcome.signal != 0) {
    status = ScanStatus::Interrupted;
    reason = "stopped by signal " + std::to_string(outcome.signal);
  } else if (outcome.failed) {
    status = ScanStatus::Failed;
    reason = outcome.failure;
  } else if (databaseError) {
    status = ScanStatus::Incomplete;
    reason = *databaseError;
  } else if (!coverage.Complete()) {
    status = ScanStatus::Incomplete;
  }
  report.End(pexa::scanner::SummarizeScan(coverage, state), status, reason);
  if (const auto failure = report.Failure()) {
    std::cerr << "pexa-scan: " << failure->text << "\n";
  }
}

int Scan(const pexa::cli::Options& options) {
  // Ctrl-C and SIGTERM end the scan at its next tick, with what was found so far printed.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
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
  MountOutcome mounting;
  if (options.mount != pexa::cli::Options::Mount::None) {
    mounting = MountWindowsPartitions(options.mount == pexa::cli::Options::Mount::ReadWrite);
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
  if (options.listDrives) {
    PrintDrives(drives, mounting);
    return 0;
  }
  const pexa::database::DatabaseSource source = pexa::database::ReadDatabaseSource(options.programDir);
  const pexa::common::FolderTable folders =
      pexa::common::BuildFolderTable(pexa::platform::SpecialFolders::ForCurrentUser(drives));

  std::optional<std::string> databaseError;  // the scan runs with what could be loaded
  pexa::database::DatabaseSet databases;
  if (auto error = pexa::database::LoadDatabaseSet(databases, source)) {
    std::cerr << *error << "\n";
    databaseError = *error;
  }

  for (const std::string& target : options.targets) {
    if (const auto reason = UnusableTarget(target, drives)) {
      std::cerr << "pexa-scan: cannot scan \"" << pexa::common::EscapedField(target) << "\": " << *reason
                << "\n";
      return refused("cannot scan \"" + target + "\": " + *reason);
    }
  }

  const pexa::common::ScanMode mode = RunMode(options);
  if (mode == pexa::common::ScanMode::Quick && !pexa::common::HasWindowsFolder(folders)) {
    // Nothing to walk: the summary says what there was instead, and its verdict why.
    const pexa::scanner::JobState nothing;
    const pexa::scanner::ScanCoverage coverage = CoverageOf(mode, {}, drives, folders, mounting);
    PrintVerdict(coverage, nothing);
    report.End(pexa::scanner::SummarizeScan(coverage, nothing), pexa::scanner::ScanStatus::Incomplete);
    return 2;
  }

  // No view waits for the last tick here, so the job ends as soon as its work does.
  pexa::scanner::ScanSession session(
      {.databases = databases,
       .folders = folders,
       .keys = source.keys,
       .drives = drives,
       .programDir = options.programDir,
       .endPause = std::chrono::milliseconds(0),
       // The total only feeds the percentage of the progress line, which only a terminal shows.
       .countFiles = ::isatty(STDERR_FILENO) == 1,
       .targets = options.targets.empty() ? std::nullopt : std::optional(TargetFolders(options.targets))});
  pexa::scanner::JobState& state = session.State();
  state.speed = options.speed;
  // Named targets never go through path.ls, which another scan of this installation may be writing at
  // the same time.
  if (options.targets.empty()) {
    const auto leftOut = pexa::common::WriteModeTargets(mode, options.programDir, folders, drives);
    if (!leftOut.empty()) {
      std::cerr << "pexa-scan: " << pexa::common::LeftOutText(leftOut) << "\n";
      return refused(pexa::common::LeftOutText(leftOut));  // the scan would walk less than the mode asks for
    }
  }
  std::cerr << "You have selected " << pexa::common::CaptionOf(mode) << "\n";
  session.Start();
  const pexa::scanner::ScanCoverage coverage =
      CoverageOf(mode, session.Job().Targets(), drives, folders, mounting);

  const JobOutcome outcome = RunJob(session, report);

  bool printed = false;
  state.VisitThreatResults([&printed](const pexa::scanner::ThreatResult& threat) {
    std::cout << "THREAT\t" << pexa::common::EscapedField(threat.name) << "\t"
              << pexa::common::EscapedField(threat.path) << "\n";
    printed = true;
  });
  state.VisitSuspiciousResults([&printed](const std::string& path) {
    std::cout << "SUSPICIOUS\t" << pexa::common::EscapedField(path) << "\n";
    printed = true;
  });
  std::cout.flush();
  if (options.digestsFile) {
    pexa::common::WriteTextLines(*options.digestsFile, state.ExaminedDigests());
  }
  if (options.unreadableFile) {
    WriteUnreadable(*options.unreadableFile, state);
  }
  if (const auto summary = state.UnreadableSummary()) {
    std::cerr << *summary << "\n";
  }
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
  const bool removalFailed = options.remove && !RemoveAllFound(options, drives, state);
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
