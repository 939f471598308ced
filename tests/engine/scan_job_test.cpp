#include "scanner/engine/scan_job.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>

#include "common/target_lists.h"
#include "common/text_file.h"
#include "scanner/scan_log_lines.h"
#include "tests/engine/engine_fixture.h"

namespace pexa::scanner {
namespace {

// An event as the tests compare it: a pass's log line as the front ends show it, a phase in angle
// brackets.
std::string Shown(const JobEvent& event) {
  if (event.kind != JobEvent::Kind::Phase) {
    return std::string(PassLogLine(event));
  }
  static constexpr const char* kPhases[] = {"<Idle>",    "<Started>",  "<Paused>", "<Resumed>",
                                            "<Stopped>", "<Finished>", "<Failed>"};
  return kPhases[static_cast<int>(event.phase)];
}

namespace fs = std::filesystem;

class ScanJobTest : public EngineFixture {
 protected:
  ScanJobTest() {
    std::filesystem::create_directories(program_);
    job_ = std::make_unique<ScanJob>(ScanContext{databases_, folders_, keys_, drives_, program_}, state_,
                                     [this](JobEvent event) {
                                       const std::lock_guard lock(mutex_);
                                       events_.push_back(std::move(event));
                                     });
  }

  void Targets(const std::vector<std::string>& lines) {
    common::WriteTextLines(program_ / common::kTargetListFile, lines);
  }

  // The events of the current start, as the owner would take them.
  std::vector<JobEvent> CurrentEvents() {
    const std::lock_guard lock(mutex_);
    std::vector<JobEvent> current;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(current),
                 [this](const JobEvent& event) { return job_->IsCurrent(event); });
    return current;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> shown;
    for (const JobEvent& event : CurrentEvents()) {
      shown.push_back(Shown(event));
    }
    return shown;
  }

  // Joins the job, failing instead of hanging when a worker never ends.
  void JoinWithin(std::chrono::seconds limit) {
    auto joined = std::async(std::launch::async, [this] { job_->Join(); });
    ASSERT_EQ(joined.wait_for(limit), std::future_status::ready) << "a worker never ended";
  }

  void MakeFiles(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
      PutFile(folder + "\\f" + std::to_string(i) + ".exe", "MZ file " + std::to_string(i));
    }
  }

  std::filesystem::path program_ = dir_ / "program";
  std::mutex mutex_;
  std::vector<JobEvent> events_;
  std::unique_ptr<ScanJob> job_;
};

TEST_F(ScanJobTest, QuickScanWalksThenChecksKnownFiles) {
  const auto threat = PutFile("C:\\Windows\\System32\\evil.exe", "MZ evil");
  const auto suspicious = PutFile("C:\\Windows\\odd.dll", "MZ odd");
  PutFile("C:\\Windows\\notes.txt", "plain text");
  PutFile("C:\\Windows\\System32\\drivers\\known.sys", "anything");
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Trojan.Evil")});
  databases_.suspiciousKeys = Lookup({KeyOf(suspicious)});
  databases_.knownFileLists[0] = {Entry("S,drivers\\known.sys"), Entry("W,absent.exe")};
  databases_.knownFileLists[10] = {Entry("A,absent.exe")};
  ASSERT_TRUE(common::WriteQuickTargets(program_, folders_).empty());

  job_->StartScan();
  JoinWithin(std::chrono::seconds(20));

  EXPECT_EQ(Events(), (std::vector<std::string>{"<Started>", "File Scanner...", "100% done--File Scanner.",
                                                "Known Files Scanner...", "100% done--Known Files Scanner.",
                                                "<Finished>"}));
  EXPECT_EQ(job_->Phase(), JobPhase::Finished);
  EXPECT_EQ(CurrentEvents().back().error, std::nullopt);
  EXPECT_EQ(state_.ThreatResults(), (std::vector<ThreatResult>{Found("Trojan.Evil", threat)}));
  EXPECT_EQ(state_.SuspiciousResults(),
            (std::vector<std::string>{suspicious, "C:\\Windows\\System32\\drivers\\known.sys"}));
  EXPECT_EQ(state_.totalFiles, 4);
  EXPECT_EQ(state_.walkedFiles, 4);
  EXPECT_EQ(state_.ExaminedDigests().size(), 2U);  // the two files that begin with MZ
  EXPECT_EQ(state_.knownTotal, 3);
  EXPECT_EQ(state_.knownDone, 3);
  EXPECT_TRUE(job_->Idle());
}

TEST_F(ScanJobTest, OtherFirstTargetsEndAfterTheFileWalk) {
  PutFile("C:\\Program Files\\App\\app.exe", "MZ app");
  PutFile("C:\\Windows\\System32\\drivers\\known.sys", "anything");
  databases_.knownFileLists[0] = {Entry("S,drivers\\known.sys")};
  // The first line decides, so the Windows folder listed second does not bring the known-files pass.
  Targets({"C:\\Program Files", "C:\\Windows", "Q:\\not mapped", "C:\\missing"});
  job_->StartScan();
  JoinWithin(std::chrono::seconds(20));
  EXPECT_EQ(Events(), (std::vector<std::string>{"<Started>", "File Scanner...", "100% done--File Scanner.",
                                                "<Finished>"}));
  EXPECT_EQ(state_.walkedFiles, 2);
  EXPECT_TRUE(state_.SuspiciousResults().empty());
}

TEST_F(ScanJobTest, TheTargetListReadAtTheStartDecidesOnTheKnownFilesPass) {
  MakeFiles("C:\\Windows\\Bulk", 100);
  PutFile("C:\\Windows\\System32\\drivers\\known.sys", "anything");
  databases_.knownFileLists[0] = {Entry("S,drivers\\known.sys")};
  const struct {
    std::vector<std::string> atStart;
    std::vector<std::string> meanwhile;
    bool knownPass;
  } cases[] = {
      {{"C:\\Windows"}, {"C:\\Program Files"}, true},
      {{"C:\\Windows\\Bulk"}, {"C:\\Windows"}, false},
  };
  for (const auto& c : cases) {
    Targets(c.atStart);
    state_.speed = ScanSpeed::Normal;  // a millisecond a file: the list changes while the walk goes on
    job_->StartScan();
    while (state_.walkedFiles < 1 && !job_->Idle()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(job_->Idle()) << "the walk ended before the list could change";
    Targets(c.meanwhile);
    JoinWithin(std::chrono::seconds(20));
    const auto events = Events();
    const bool knownPass = std::find(events.begin(), events.end(), "Known Files Scanner...") != events.end();
    EXPECT_EQ(knownPass, c.knownPass) << c.atStart.front();
  }
}

TEST_F(ScanJobTest, OwnTargetsAreWalkedInsteadOfTheTargetList) {
  const auto threat = PutFile("C:\\Program Files\\App\\evil.exe", "MZ evil");
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Trojan.Evil")});
  Targets({"C:\\Windows"});
  JobState ownState;
  ScanJob own({.databases = databases_,
               .folders = folders_,
               .keys = keys_,
               .drives = drives_,
               .programDir = program_,
               .targets = std::vector<std::string>{"C:\\Program Files"}},
              ownState, [](const JobEvent&) {});
  own.StartScan();
  own.Join();
  EXPECT_EQ(ownState.ThreatResults(), (std::vector<ThreatResult>{Found("Trojan.Evil", threat)}));
  fs::remove(program_ / common::kTargetListFile);
  own.StartScan();  // no target list is needed at all
  own.Join();
  EXPECT_EQ(ownState.ThreatResults().size(), 1U);
}

TEST_F(ScanJobTest, OnlyFilesBelowTwentyMillionBytesAreExamined) {
  for (const auto& [name, size] : {std::pair{"below.exe", 19'999'999}, std::pair{"limit.exe", 20'000'000}}) {
    const std::string path = PutFile(std::string("C:\\Program Files\\") + name, "MZ");
    std::filesystem::resize_file(Native(path), size);  // sparse: cheap to make
  }
  Targets({"C:\\Program Files"});
  job_->StartScan();
  JoinWithin(std::chrono::seconds(30));
  EXPECT_EQ(state_.totalFiles, 2);
  EXPECT_EQ(state_.walkedFiles, 2);
  ASSERT_EQ(state_.ExaminedDigests().size(), 1U);
  EXPECT_EQ(state_.ExaminedDigests()[0], common::FileDigest(Native("C:\\Program Files\\below.exe")));
}

TEST_F(ScanJobTest, TheFilePassCountsWhatItCouldNotReadAnewAtEachStart) {
  PutFile("C:\\Hostile\\plain.exe", "MZ plain");
  const auto fifo = Native("C:\\Hostile") / "fifo.exe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", Native("C:\\Hostile") / "zero.exe");
  Targets({"C:\\Hostile"});
  for (int start = 0; start < 2; ++start) {
    job_->StartScan();
    JoinWithin(std::chrono::seconds(20));
    EXPECT_EQ(state_.totalFiles, 3);
    EXPECT_EQ(state_.walkedFiles, 3);
    EXPECT_EQ(state_.unreadableFiles, 2) << start;  // the FIFO and the device, once each
    EXPECT_EQ(state_.unreadableFolders, 0) << start;
    EXPECT_EQ(state_.ExaminedDigests().size(), 1U);
  }
}

// Files are read off the walking thread, from their folder's descriptor: sibling folders holding files
// of the same name (opened and closed one after the other, so their descriptors share numbers) must each
// be read in their own folder, not in one met before.
TEST_F(ScanJobTest, EachFileIsReadInItsOwnFolder) {
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "C:\\Tree\\d" + std::to_string(i);
    PutFile(folder + "\\x.exe", "MZ top " + std::to_string(i));
    PutFile(folder + "\\sub\\x.exe", "MZ sub " + std::to_string(i));
    PutFile(folder + "\\y.exe", "MZ after the subfolder " + std::to_string(i));
  }
  const std::vector<std::string> threats{"C:\\Tree\\d7\\x.exe", "C:\\Tree\\d23\\sub\\x.exe",
                                         "C:\\Tree\\d31\\y.exe"};
  databases_.threatKeys = Lookup({KeyOf(threats[0]), KeyOf(threats[1]), KeyOf(threats[2])});
  databases_.threatNames = Lookup({Name("Trojan.A"), Name("Trojan.B"), Name("Trojan.C")});
  Targets({"C:\\Tree"});
  job_->StartScan();
  JoinWithin(std::chrono::seconds(60));
  std::set<std::string> found;
  for (const ThreatResult& threat : state_.ThreatResults()) {
    found.insert(threat.path);
  }
  EXPECT_EQ(found, std::set<std::string>(threats.begin(), threats.end()));
  EXPECT_EQ(state_.walkedFiles, 120);
  EXPECT_EQ(state_.ExaminedDigests().size(), 120U);
  EXPECT_EQ(state_.unreadableFiles, 0);
}

// A fast scan hands a folder's files to the workers in batches and digests its executables together; a
// paced scan hands on each file alone. Both must come to the same results in the same order, here over
// executables of many sizes (around the block edges, past a read, past the size limit), an empty file,
// other files, a FIFO that cannot be read, and a subfolder met in the middle of its folder.
TEST_F(ScanJobTest, BatchesComeToWhatFilesOneByOneComeTo) {
  const std::vector<std::size_t> sizes{2,      63,      64,        4095, 4096, 4097,
                                       70'000, 300'001, 1'000'003, 3,    129,  65'536};
  for (std::size_t i = 0; i < 30; ++i) {
    const std::string content = "MZ" + std::string(sizes[i % sizes.size()] - 2, static_cast<char>('a' + i));
    PutFile("C:\\Mixed\\x" + std::to_string(i) + ".exe", i % 7 == 3 ? "not an executable" : content);
  }
  PutFile("C:\\Mixed\\empty.exe", "");
  PutFile("C:\\Mixed\\sub\\inner.exe", "MZ inner");
  const std::string huge = PutFile("C:\\Mixed\\huge.exe", "MZ");
  std::filesystem::resize_file(Native(huge), 20'000'000);
  ASSERT_EQ(::mkfifo((Native("C:\\Mixed") / "fifo.exe").c_str(), 0644), 0);
  const std::string threat = "C:\\Mixed\\x7.exe";
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Trojan.Seven")});
  Targets({"C:\\Mixed"});
  struct Outcome {
    std::vector<std::string> digests;
    std::vector<UnreadableEntry> unreadable;
    std::vector<std::string> threats;
    int walked = 0;
  };
  const auto scan = [this](ScanSpeed speed) {
    state_.speed = speed;
    job_->StartScan();
    JoinWithin(std::chrono::seconds(60));
    Outcome outcome{state_.ExaminedDigests(), state_.UnreadableEntries(), {}, state_.walkedFiles};
    for (const ThreatResult& found : state_.ThreatResults()) {
      outcome.threats.push_back(found.path);
    }
    return outcome;
  };
  const Outcome alone = scan(ScanSpeed::Normal);
  const Outcome together = scan(ScanSpeed::HighSpeed);
  EXPECT_EQ(together.digests, alone.digests);
  EXPECT_EQ(together.unreadable, alone.unreadable);
  EXPECT_EQ(together.threats, alone.threats);
  EXPECT_EQ(together.walked, alone.walked);
  // And what they agree on is right: every executable below the limit, by its own digest.
  EXPECT_EQ(alone.walked, 34);
  EXPECT_EQ(alone.threats, std::vector<std::string>{threat});
  ASSERT_EQ(alone.unreadable.size(), 1U);
  EXPECT_EQ(alone.unreadable[0].reason, "not a regular file");
  std::multiset<std::string> expected{common::FileDigest(Native("C:\\Mixed\\sub\\inner.exe"))};
  for (std::size_t i = 0; i < 30; ++i) {
    if (i % 7 != 3) {
      expected.insert(common::FileDigest(Native("C:\\Mixed\\x" + std::to_string(i) + ".exe")));
    }
  }
  EXPECT_EQ(std::multiset<std::string>(alone.digests.begin(), alone.digests.end()), expected);
}

// Lowers the limit of open files for as long as it lives.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Three large executables keep the digest threads busy while the walk lists a thousand folders of one
// file each behind them: each such folder's descriptor is held until its file is read, yet their number
// stays bounded by the limit of open files, so that under a limit of 200 (below what the files in hand
// would need) no file is left unread.
TEST_F(ScanJobTest, FoldersOfOneFileStayWithinTheOpenFileLimit) {
  for (int i = 0; i < 3; ++i) {
    PutFile("C:\\Tree\\a" + std::to_string(i) + "\\large.exe",
            // NOLINTNEXTLINE(bugprone-string-constructor): the digest threads need a large file to chew on
            "MZ" + std::string(19'000'000, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < 1000; ++i) {
    PutFile("C:\\Tree\\f" + std::to_string(i) + "\\x.exe", "MZ " + std::to_string(i));
  }
  const std::string threat = "C:\\Tree\\f999\\x.exe";
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Trojan.Last")});
  Targets({"C:\\Tree"});
  {
    const OpenFileLimit limit(200);
    job_->StartScan();
    JoinWithin(std::chrono::seconds(120));
  }
  EXPECT_EQ(state_.unreadableFiles, 0);
  EXPECT_EQ(state_.walkedFiles, 1003);
  EXPECT_EQ(state_.ExaminedDigests().size(), 1003U);
  ASSERT_EQ(state_.ThreatResults().size(), 1U);
  EXPECT_EQ(state_.ThreatResults()[0].path, threat);
}

// Folders full of executables: every file thread holds a batch of them open while it digests them
// together, yet under a limit of 200 open files none is left unread.
TEST_F(ScanJobTest, BatchesOfOpenExecutablesStayWithinTheOpenFileLimit) {
  for (int i = 0; i < 600; ++i) {
    PutFile("C:\\Tree\\d" + std::to_string(i % 3) + "\\x" + std::to_string(i) + ".exe",
            "MZ" + std::string(200'000, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  Targets({"C:\\Tree"});
  {
    const OpenFileLimit limit(200);
    job_->StartScan();
    JoinWithin(std::chrono::seconds(120));
  }
  EXPECT_EQ(state_.unreadableFiles, 0);
  EXPECT_EQ(state_.walkedFiles, 600);
  EXPECT_EQ(state_.ExaminedDigests().size(), 600U);
}

TEST_F(ScanJobTest, MissingTargetListEndsTheScanFailed) {
  job_->StartScan();
  JoinWithin(std::chrono::seconds(10));
  EXPECT_EQ(Events(), (std::vector<std::string>{"<Started>", "File Scanner...", "<Failed>"}));
  EXPECT_EQ(job_->Phase(), JobPhase::Failed);
  const std::optional<common::Error> error = CurrentEvents().back().error;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, common::ErrorKind::Unreadable);
  EXPECT_NE(error->text.find("path.ls"), std::string::npos) << error->text;
}

TEST_F(ScanJobTest, StopRunsTheNormalEndingWithoutWalkingOn) {
  MakeFiles("C:\\Windows", 200);
  databases_.knownFileLists[0] = {Entry("W,f1.exe")};
  ASSERT_TRUE(common::WriteQuickTargets(program_, folders_).empty());
  state_.speed = ScanSpeed::Lower;  // 10 ms a file: the walk is still going when it is stopped
  job_->StartScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  job_->StopScan();
  JoinWithin(std::chrono::seconds(10));
  EXPECT_LT(state_.walkedFiles, 200);
  // What was walked was read and examined; nothing more was read after the stop.
  EXPECT_EQ(state_.ExaminedDigests().size(), static_cast<std::size_t>(state_.walkedFiles));
  // The known-files worker still starts, visits no entry and writes its two lines.
  EXPECT_EQ(state_.knownDone, 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"<Started>", "File Scanner...", "100% done--File Scanner.",
                                                "Known Files Scanner...", "100% done--Known Files Scanner.",
                                                "<Stopped>"}));
}

TEST_F(ScanJobTest, StopWhilePausedReleasesTheWorkers) {
  MakeFiles("C:\\Windows", 100);
  Targets({"C:\\Windows"});
  state_.speed = ScanSpeed::Lower;
  job_->StartScan();
  job_->PauseScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  job_->StopScan();
  JoinWithin(std::chrono::seconds(10));
  EXPECT_TRUE(job_->Idle());
  EXPECT_EQ(Events().back(), "<Stopped>");
}

// The phases a run goes through, each posted once and in order, and each one the job's phase from the
// call that makes it; a stop holds at once, though the Stopped end follows once the workers are done.
TEST_F(ScanJobTest, PhasesFollowStartPauseResumeAndStop) {
  MakeFiles("C:\\Windows", 100);
  Targets({"C:\\Windows"});
  state_.speed = ScanSpeed::Lower;
  EXPECT_EQ(job_->Phase(), JobPhase::Idle);
  job_->ResumeScan();  // nothing to resume
  EXPECT_EQ(job_->Phase(), JobPhase::Idle);
  job_->StartScan();
  EXPECT_EQ(job_->Phase(), JobPhase::Started);
  job_->ResumeScan();  // not paused: nothing happens
  job_->PauseScan();
  EXPECT_EQ(job_->Phase(), JobPhase::Paused);
  job_->PauseScan();  // paused already
  job_->ResumeScan();
  EXPECT_EQ(job_->Phase(), JobPhase::Resumed);
  job_->StopScan();
  EXPECT_EQ(job_->Phase(), JobPhase::Stopped);
  JoinWithin(std::chrono::seconds(10));
  std::vector<std::string> phases;
  for (const JobEvent& event : CurrentEvents()) {
    if (event.kind == JobEvent::Kind::Phase) {
      phases.push_back(Shown(event));
    }
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"<Started>", "<Paused>", "<Resumed>", "<Stopped>"}));
  EXPECT_EQ(CurrentEvents().back().error, common::StoppedError());
  job_->PauseScan();  // over: a pause changes nothing
  EXPECT_EQ(job_->Phase(), JobPhase::Stopped);
}

TEST_F(ScanJobTest, PauseHoldsEveryWorkerAndResumeWalksNoFileTwice) {
  MakeFiles("C:\\Windows", 150);
  Targets({"C:\\Windows"});
  state_.speed = ScanSpeed::Normal;
  job_->StartScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  job_->PauseScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let each worker reach its next step
  const int walked = state_.walkedFiles;
  const int counted = state_.totalFiles;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(state_.walkedFiles, walked);
  // The pause shows every file walked, and no other.
  EXPECT_EQ(state_.ExaminedDigests().size(), static_cast<std::size_t>(walked));
  EXPECT_EQ(state_.totalFiles, counted);
  EXPECT_TRUE(job_->WorkerRunning(ScanJob::Worker::FileScan) || walked == 150);
  job_->ResumeScan();
  JoinWithin(std::chrono::seconds(20));
  EXPECT_EQ(state_.walkedFiles, 150);
  EXPECT_EQ(state_.totalFiles, 150);
  const auto digests = state_.ExaminedDigests();
  EXPECT_EQ(digests.size(), 150U);
  EXPECT_EQ(std::set<std::string>(digests.begin(), digests.end()).size(), 150U);
}

TEST_F(ScanJobTest, ANewStartEndsTheRunningJobFirst) {
  MakeFiles("C:\\Windows", 100);
  const auto threat = PutFile("C:\\Windows\\zz.exe", "MZ threat");
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Threat")});
  Targets({"C:\\Windows"});
  state_.speed = ScanSpeed::Lower;
  job_->StartScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  state_.speed = ScanSpeed::HighSpeed;
  job_->StartScan();
  JoinWithin(std::chrono::seconds(20));
  // One whole job's worth of results, and the end texts of the second start only.
  EXPECT_EQ(state_.walkedFiles, 101);
  EXPECT_EQ(state_.totalFiles, 101);
  EXPECT_EQ(state_.ThreatResults().size(), 1U);
  EXPECT_EQ(state_.ExaminedDigests().size(), 101U);
  const auto events = Events();
  EXPECT_EQ(
      std::count_if(events.begin(), events.end(),
                    [](const std::string& event) { return event == "<Finished>" || event == "<Stopped>"; }),
      1);
  EXPECT_EQ(std::vector(events.begin(), events.begin() + 2),
            (std::vector<std::string>{"<Started>", "File Scanner..."}));
}

TEST_F(ScanJobTest, DestroyingARunningJobEndsEveryWorker) {
  MakeFiles("C:\\Windows", 100);
  ASSERT_TRUE(common::WriteQuickTargets(program_, folders_).empty());
  state_.speed = ScanSpeed::Lower;
  job_->StartScan();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto destroyed = std::async(std::launch::async, [this] { job_.reset(); });
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(state_.walkedFiles, 100);
}

}  // namespace
}  // namespace pexa::scanner
