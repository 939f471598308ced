// The fleet's engine on real files: the tasks' command lines and job scripts with hostile names, the
// lists it reads, how a task is judged from what it left, and the merge of real pexa-scan reports into
// one that the schema accepts, with its HTML page and the Kubernetes manifest.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_digest.h"
#include "common/json_value.h"
#include "tests/tools/scan_cli_fixture.h"
#include "tools/pexa-fleet/engine/fleet_merge.h"
#include "tools/pexa-fleet/engine/fleet_plan.h"
#include "tools/pexa-fleet/engine/html_summary.h"
#include "tools/pexa-fleet/engine/json_reader.h"
#include "tools/pexa-fleet/engine/kubernetes_job.h"
#include "tools/pexa-fleet/engine/slurm_engine.h"
#include "tools/pexa-fleet/engine/task_outcome.h"

namespace pexa::fleet {
namespace {

namespace fs = std::filesystem;
using common::JsonArray;
using common::JsonObject;
using common::JsonValue;

// Both paths come from the compile-time PEXA_SOURCE_DIR, so the merge tests need the source tree
// to be present when they run, not just the built test program.
const fs::path kSchema = fs::path(PEXA_SOURCE_DIR) / "docs" / "report.schema.json";
const fs::path kValidator = fs::path(PEXA_SOURCE_DIR) / "tests" / "tools" / "validate_report.py";

// Names an image may have: every one must reach the scan as it is.
const std::vector<std::string> kHostileNames = {
    "plain.img",
    "with space.img",
    "it's \"quoted\".img",
    "line\nbreak.img",
    "$(touch pwned).img",
    "`id`;rm -rf ~ .img",
    "-starts-with-a-dash.img",
    "back\\slash.img",
    "caf\xc3\xa9 \xff.img",
};

// Each value goes through the writer and back and must compare equal, which covers the empty
// object and array, a negative number, null, quotes and backslashes in a string, and control
// characters. 9007199254740993 is 2^53 + 1: a reader that went through a double would give back
// 9007199254740992 and fail here.
TEST(FleetJson, ReadsBackWhatTheReportWriterWrites) {
  JsonObject nested;
  nested.Set("path", "C:\\Windows\\\"evil\".exe").Set("size", std::int64_t{-12}).Set("none", nullptr);
  const std::vector<JsonValue> values = {
      JsonValue(JsonObject{}),
      JsonValue(JsonArray{}),
      JsonValue(nested),
      JsonValue(
          JsonArray{true, false, nullptr, std::int64_t{9007199254740993}, "t\u00e9xt \xf0\x9f\x98\x80"}),
      JsonValue(std::string("control \x01\x1f\t\r\n end")),
  };
  for (const JsonValue& value : values) {
    const std::string text = common::JsonText(value);
    SCOPED_TRACE(text);
    const auto read = ReadJson(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value);
  }
  // Escapes another writer may use.
  EXPECT_EQ(ReadJson(R"("\u00e9\/\ud83d\ude00")"), JsonValue("\xc3\xa9/\xf0\x9f\x98\x80"));
}

// Some of these lines are valid JSON and are refused all the same: 1.5 and 1e3, because a number
// must be a plain integer, and the 100 nested arrays, because of their depth. The others are
// broken: cut short, followed by more text, a lone half of a surrogate pair, a raw control byte,
// or a byte that is not UTF-8.
TEST(FleetJson, RefusesWhatIsNoReportLine) {
  const std::vector<std::string> lines = {
      "",          "{",           "{\"a\":1,}",  "1.5",
      "1e3",       "{\"a\":1} x", "\"\\ud800\"", "\"\\udc00x\"",
      "\"a\x01\"", "\"\xff\"",    "[1,]",        "{\"a\" 1}",
      "tru",       "\"\\x41\"",   "01x",         std::string(100, '[') + std::string(100, ']'),
  };
  for (const std::string& line : lines) {
    EXPECT_FALSE(ReadJson(line).has_value()) << line;
  }
}

TEST(FleetTask, CommandLinesCarryEveryNameUnchanged) {
  // The order of the arguments is part of what is checked: the fixed options come first, then the
  // task's own keys, and the mode stands last as a bare word.
  const ScanRequest request{.scanner = "/opt/pexa/pexa-scan", .programDir = "/home/u/pexa dir", .mode = "a"};
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    const FleetTask task{3, name, {{"--recovery-key-file", "/keys/" + name + ".txt"}}};
    const std::vector<std::string> command = TaskCommand(request, task, FilesOf("/work dir", 3));
    const std::vector<std::string> expected = {
        "/opt/pexa/pexa-scan", "--program-dir",       "/home/u/pexa dir",       "--image", name, "--report",
        "/work dir/3.jsonl",   "--recovery-key-file", "/keys/" + name + ".txt", "a"};
    EXPECT_EQ(command, expected);
    // The encoded form must give back the same arguments even where a name holds a line break,
    // quotes or bytes that are not UTF-8, so none of these may serve as a separator.
    EXPECT_EQ(DecodeCommand(EncodeCommand(command)), command);
  }
  // In the encoded form a zero byte ends each argument, as the Python reader in the Kubernetes
  // test below relies on. Text without that last byte counts as cut short and is refused, and so
  // is empty text, which holds no command at all.
  EXPECT_FALSE(DecodeCommand("no end").has_value());
  EXPECT_FALSE(DecodeCommand("").has_value());
}

// The job scripts hold paths as single-quoted words: sh must read back exactly the bytes put in.
TEST(FleetTask, JobScriptWordsReachTheShellAsTheyAre) {
  test::TempDir dir;
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    const fs::path out = dir / "out";
    // Only ShellWord is under test here; the script's own path goes through the test helper
    // ShellQuote. The format '%s' makes printf add no line end and interpret nothing in the name,
    // so the output file can be compared with the name byte for byte.
    test::WriteFile(dir / "script.sh",
                    "printf '%s' " + ShellWord(name) + " > " + ShellWord(out.string()) + "\n");
    ASSERT_EQ(test::RunCommand("sh " + test::ShellQuote((dir / "script.sh").string())).status, 0);
    EXPECT_EQ(test::ReadFile(out), name);
    // The path is relative, so this looks in the working directory, where the name "$(touch
    // pwned).img" would leave a file if the shell ran it instead of reading it as text.
    EXPECT_FALSE(fs::exists("pwned"));
  }
}

TEST(FleetTask, ArrayIndicesAsSbatchTakesThem) {
  // Neighbouring indices are joined into a range and the others stand alone, with commas between.
  // In {2, 4, 5, 10} the 4 and 5 already make a range, which gives "2,4-5,10". Every case lists
  // its indices in ascending order.
  const std::vector<std::pair<std::vector<std::size_t>, std::string>> cases = {
      {{0}, "0"},
      {{0, 1, 2, 3, 4, 5}, "0-5"},
      {{1, 3, 7, 8, 9}, "1,3,7-9"},
      {{2, 4, 5, 10}, "2,4-5,10"},
  };
  for (const auto& [indices, expected] : cases) {
    EXPECT_EQ(ArrayIndices(indices), expected);
  }
}

TEST(FleetTask, EndsAreRecordedAndReadBack) {
  // An end is either an exit status with signal 0, or no exit status and the signal that ended the
  // process. Both fields are compared after reading back, so a process ended by signal 9 cannot
  // come back as one that exited with 9.
  const std::vector<platform::ProcessEnd> ends = {{0, 0}, {1, 0}, {2, 0}, {std::nullopt, 9}};
  for (const platform::ProcessEnd& end : ends) {
    const auto read = DecodeEnd(EncodeEnd(end));
    ASSERT_TRUE(read.has_value()) << EncodeEnd(end);
    EXPECT_EQ(read->exitStatus, end.exitStatus);
    EXPECT_EQ(read->signal, end.signal);
  }
  // A wrong word, a missing or negative number and anything after the number are all refused, so a
  // half-written or foreign exit file is not taken for a result.
  for (const char* bad : {"", "exit", "exit x", "exit -1", "quit 0", "exit 1 2"}) {
    EXPECT_FALSE(DecodeEnd(bad).has_value()) << bad;
  }
}

TEST(FleetPlan, ListsAndKeysAreReadOrRefusedWithAReason) {
  test::TempDir dir;
  // The list mixes both kinds of line end, a comment, a line that holds only a carriage return,
  // and a last line without a line end. Three names must come out: comments and empty lines are
  // dropped, the carriage return is no part of a name, and the space inside a name stays.
  test::WriteFile(dir / "list", "# disks of the office\r\n/srv/a.img\r\n\r\nwith space.img\nlast.img");
  const auto images = ReadImageList(dir / "list");
  ASSERT_TRUE(images.Ok()) << images.Failure().text;
  EXPECT_EQ(*images, (std::vector<std::string>{"/srv/a.img", "with space.img", "last.img"}));
  EXPECT_FALSE(ReadImageList(dir / "missing").Ok());

  // The fields are separated by tabs alone, so the space in "/keys/a b.BEK" belongs to the file
  // name. The two lines for /srv/a.img add up under one entry in the order of the file, which is
  // why the startup key is found at position 1.
  test::WriteFile(
      dir / "keys",
      "# image, kind, file\n/srv/a.img\trecovery-key\t/keys/a.txt\n/srv/a.img\tstartup-key\t/keys/a "
      "b.BEK\nwith space.img\tpassword\t/keys/pw\n");
  const auto keys = ReadKeysFile(dir / "keys");
  ASSERT_TRUE(keys.Ok()) << keys.Failure().text;
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ(keys->at("/srv/a.img").size(), 2u);
  EXPECT_EQ(keys->at("/srv/a.img")[1].option, "--startup-key");
  EXPECT_EQ(keys->at("/srv/a.img")[1].file, "/keys/a b.BEK");
  // The option is not simply the kind with two dashes before it: the kind "password" becomes
  // --password-file, because the third field names a file and not the password itself.
  EXPECT_EQ(keys->at("with space.img")[0].option, "--password-file");

  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"a.img recovery-key /k\n", "line 1: not IMAGE<TAB>KIND<TAB>FILE"},
      {"a.img\trecovery-key\n", "line 1: not IMAGE<TAB>KIND<TAB>FILE"},
      {"\n\ta.img\tpassword\t/k\n", "line 2: not IMAGE<TAB>KIND<TAB>FILE"},
      {"a.img\tsecret\t/k\n", "line 1: the kind is none of"},
      {"a.img\tpassword\t\n", "line 1: not IMAGE<TAB>KIND<TAB>FILE"},
  };
  for (const auto& [text, reason] : wrong) {
    test::WriteFile(dir / "bad-keys", text);
    const auto read = ReadKeysFile(dir / "bad-keys");
    ASSERT_FALSE(read.Ok()) << text;
    EXPECT_NE(read.Failure().text.find(reason), std::string::npos) << read.Failure().text;
  }

  const auto tasks = MakeTasks(*images, *keys);
  ASSERT_TRUE(tasks.Ok()) << tasks.Failure().text;
  // A task's index is its place in the image list, counted from 0; it also selects the task's
  // files through FilesOf. An image without a line in the keys file gets an empty key list and no
  // error.
  EXPECT_EQ(tasks->at(2).index, 2u);
  EXPECT_TRUE(tasks->at(2).keys.empty());
  // The same keys are passed in every case, and none of these lists holds "/srv/a.img". The first
  // three must therefore be refused for the list itself before the keys are compared with it, or
  // the wrong reason would come out.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{}, "no image to scan"},
      {{"a.img", ""}, "an image name is empty"},
      {{"a.img", "b.img", "a.img"}, "\"a.img\" is named twice"},
      {{"a.img"}, "the keys file names an image that is not in the fleet: \"/srv/a.img\""},
  };
  for (const auto& [named, reason] : refused) {
    const auto made = MakeTasks(named, *keys);
    ASSERT_FALSE(made.Ok()) << reason;
    EXPECT_NE(made.Failure().text.find(reason), std::string::npos) << made.Failure().text;
  }
}

// Task files a test lays down: an exit file (or none), a report, standard error.
struct LaidTask {
  // Without a value no exit file is written, which is how a task looks when it was killed before
  // it could record its end.
  std::optional<std::string> exit;
  std::string report;
  std::string standardError;
};

// Lays down what a task leaves, under the names that FilesOf gives for its index. An exit file
// that is already there is not removed when the task has none, and the task's args file is not
// touched.
void Lay(const fs::path& workDir, std::size_t index, const LaidTask& task) {
  const TaskFiles files = FilesOf(workDir, index);
  if (task.exit) {
    test::WriteFile(files.exit, *task.exit);
  }
  test::WriteFile(files.report, task.report);
  test::WriteFile(files.standardError, task.standardError);
}

// Real reports of pexa-scan, and task files made of them.
class FleetMergeTest : public test::ScanCliTest {
 protected:
  // A skip or a failed ASSERT in here also keeps the test's body from running, so the tests can
  // rely on both reports being filled. The steps depend on each other: the files must exist before
  // their digests are taken, and the database must be built from the two lists before the scans.
  void SetUp() override {
    if (test::RunCommand("python3 -c 'import jsonschema' 2>&1").status != 0) {
      GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
    }
    const fs::path threat = Put("Hostile/evil.exe", "MZ a made-up threat");
    // The angle brackets in this file name, like the script tag in the threat's name below, are
    // there for the page test, which checks that neither reaches the HTML as markup.
    Put("Hostile/<b>.dll", "MZ a made-up suspicious file");
    Put("Clean/notes.txt", "nothing");
    Source("threats.txt", common::FileDigest(threat) + ",Trojan.<script>alert(1)</script>\n");
    Source("suspicious.txt", common::FileDigest(drive_ / "Hostile/<b>.dll") + "\n");
    BuildDatabase();
    // The two scans share one database and differ in their target folder. The exit status is 1
    // where a threat was found and 0 where none was, and the judging of tasks later holds the
    // recorded status against the report.
    ASSERT_EQ(Scan("--report " + Quote(dir_ / "threats.jsonl") + " --target 'C:\\Hostile'").status, 1);
    ASSERT_EQ(Scan("--report " + Quote(dir_ / "clean.jsonl") + " --target 'C:\\Clean'").status, 0);
    threats_ = test::ReadFile(dir_ / "threats.jsonl");
    clean_ = test::ReadFile(dir_ / "clean.jsonl");
  }

  // The report cut before its summary, as a scan ended by a signal leaves it.
  [[nodiscard]] std::string Unfinished() const {
    // The search starts before the final line end, so it finds the one that closes the line before
    // the last. For "a\nb\n" the size is 4, the search from position 2 finds position 1, and the
    // first 2 characters "a\n" remain. The result still ends in a whole line; only the summary is
    // gone.
    return threats_.substr(0, threats_.rfind('\n', threats_.size() - 2) + 1);
  }

  static test::CommandResult Validate(const fs::path& report) {
    return test::RunCommand("python3 " + Quote(kValidator) + " --fleet " + Quote(kSchema) + " " +
                            Quote(report) + " 2>&1");
  }

  std::string threats_;
  std::string clean_;
  // The work folder lies in the base fixture's dir_, which is constructed before this member and
  // can be used in its initializer.
  fs::path work_ = dir_ / "work";
};

TEST_F(FleetMergeTest, TasksAreJudgedByTheFilesTheyLeft) {
  struct Case {
    LaidTask task;
    TaskState state;
    std::string reason;  // the whole reason of a failed task
  };
  // The cases also fix which reason wins. A missing exit file is named before the unfinished
  // report beside it, and a bad exit status fails a task even when its report is complete. The
  // last non-empty line of standard error is added to the reason, so "one line\nthe last word\n\n"
  // gives "the last word". A report that lacks only its final line end counts as unfinished, since
  // its last line may have been cut.
  const std::vector<Case> cases = {
      {{"exit 0\n", clean_, "Scan complete\n"}, TaskState::Clean, ""},
      {{"exit 1\n", threats_, ""}, TaskState::Threats, ""},
      {{"exit 2\n", clean_, "one line\nthe last word\n\n"},
       TaskState::Failed,
       "exit status 2: the last word"},
      {{"signal 9\n", Unfinished(), "scanning\n"}, TaskState::Failed, "ended by signal 9: scanning"},
      {{std::nullopt, Unfinished(), ""}, TaskState::Failed, "it ended without leaving its exit status"},
      {{"exit 0\n", Unfinished(), ""}, TaskState::Failed, "its report ends before its summary"},
      {{"exit 1\n", "not json\n" + threats_, ""}, TaskState::Failed, "its report is damaged at line 1"},
      {{"exit 0\n", threats_, ""}, TaskState::Failed, "exit status 0 does not match its report"},
      {{"exit 1\n", threats_.substr(0, threats_.size() - 1), ""},
       TaskState::Failed,
       "its report ends before its summary"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Each case gets its own index and so its own files; otherwise the case without an exit file
    // would find the one left by the case before it.
    Lay(work_, i, cases[i].task);
    const TaskFiles files = FilesOf(work_, i);
    const TaskOutcome outcome = JudgeTask(files, ReadTaskReport(files.report));
    EXPECT_EQ(outcome.state, cases[i].state);
    EXPECT_EQ(outcome.reason, cases[i].reason);
  }
}

TEST_F(FleetMergeTest, TheMergedReportHoldsEveryRecordWithItsImageAndEndsWithTheFleetSummary) {
  const std::vector<std::string> images = {"/disks/threats.img", "/disks/it's clean.img", "/disks/broken.img",
                                           "/disks/never.img"};
  Lay(work_, 0, {"exit 1\n", threats_, ""});
  Lay(work_, 1, {"exit 0\n", clean_, ""});
  Lay(work_, 2, {"exit 2\n", "", "pexa-scan: /disks/broken.img: no partition table and no file system\n"});
  // Task 3 left nothing at all.
  const fs::path report = dir_ / "fleet.jsonl";
  const auto merged = MergeFleet(work_, report, images, "local");
  ASSERT_TRUE(merged.Ok()) << merged.Failure().text;
  // Four images give one clean task, one with threats and two failed ones: task 2 through its exit
  // status 2, and task 3 because it left no files.
  EXPECT_EQ(merged->Count(TaskState::Clean), 1u);
  EXPECT_EQ(merged->Count(TaskState::Threats), 1u);
  EXPECT_EQ(merged->Count(TaskState::Failed), 2u);
  EXPECT_EQ(merged->Threats(), 1);

  const auto valid = Validate(report);
  EXPECT_EQ(valid.status, 0) << valid.output;
  std::vector<JsonValue> records;
  std::istringstream lines(test::ReadFile(report));
  for (std::string line; std::getline(lines, line);) {
    auto record = ReadJson(line);
    ASSERT_TRUE(record.has_value()) << line;
    records.push_back(std::move(*record));
  }
  // Every record of the two reports, in task order, with its image; then the fleet summary.
  const std::size_t fromThreats =
      static_cast<std::size_t>(std::count(threats_.begin(), threats_.end(), '\n'));
  const std::size_t fromClean = static_cast<std::size_t>(std::count(clean_.begin(), clean_.end(), '\n'));
  // Each record is one line, so the line ends in the two source reports give the number of records
  // to expect, plus one for the fleet summary. The failed tasks add no records here, as one left
  // an empty report and the other none.
  ASSERT_EQ(records.size(), fromThreats + fromClean + 1);
  // The bound i + 1 leaves out the last record, the fleet summary. The records of task 0 come
  // first, so an index below fromThreats belongs to the first image and the rest to the second.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    EXPECT_EQ(TextAt(records[i], {"pexa", "image"}), images[i < fromThreats ? 0 : 1]) << i;
  }
  const auto threat = std::find_if(records.begin(), records.end(), [](const JsonValue& record) {
    return TextAt(record, {"pexa", "finding"}) == "threat";
  });
  ASSERT_NE(threat, records.end());
  EXPECT_EQ(TextAt(*threat, {"rule", "name"}), "Trojan.<script>alert(1)</script>");
  EXPECT_EQ(TextAt(*threat, {"file", "path"}), "C:\\Hostile\\evil.exe");

  const JsonValue& summary = records.back();
  EXPECT_EQ(TextAt(summary, {"pexa", "finding"}), "summary");
  // Two failed tasks make the whole fleet incomplete, though the other two finished. The threat
  // and suspicious counts below still hold what the finished tasks found.
  EXPECT_EQ(TextAt(summary, {"pexa", "status"}), "incomplete");
  EXPECT_EQ(IntegerAt(summary, {"pexa", "threats"}), 1);
  EXPECT_EQ(IntegerAt(summary, {"pexa", "suspicious"}), 1);
  EXPECT_EQ(IntegerAt(summary, {"pexa", "fleet", "failed"}), 2);
  // The reference points into the records vector, which must stay unchanged while it is used.
  // std::get throws if the member is no array, and the size is asserted before the entries are
  // read by index.
  const auto& tasks = std::get<JsonArray>(Member(summary, {"pexa", "fleet", "tasks"})->Get());
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(TextAt(tasks[0], {"outcome"}), "threats");
  EXPECT_EQ(TextAt(tasks[1], {"outcome"}), "clean");
  EXPECT_EQ(TextAt(tasks[2], {"reason"}),
            "exit status 2: pexa-scan: /disks/broken.img: no partition table and no file system");
  EXPECT_EQ(IntegerAt(tasks[2], {"exit_status"}), 2);
  EXPECT_EQ(TextAt(tasks[3], {"reason"}), "it ended without leaving its exit status");
  // A task that left no exit file has no exit status to report, so the merged report must not make
  // one up, such as 0, which would read as success.
  EXPECT_EQ(Member(tasks[3], {"exit_status"}), nullptr);

  // The page beside it names every image and the failure, and lets no scanned name become markup.
  const std::string page = test::ReadFile(dir_ / "fleet.html");
  // The merged report keeps the threat's name as it is, script tag included; escaping belongs to
  // the page alone. The page is therefore searched both for the raw markup, which must be absent,
  // and for the escaped form, which shows that the name was not just dropped.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("Trojan.&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("C:\\Hostile\\&lt;b&gt;.dll"), std::string::npos);
  EXPECT_NE(page.find("/disks/it&#39;s clean.img"), std::string::npos);
  EXPECT_NE(page.find("no partition table and no file system"), std::string::npos);
  for (const char* loading : {"src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(page.find(loading), std::string::npos) << "the page loads nothing: " << loading;
  }
}

// The validator itself must see a merged report that breaks the rules.
TEST_F(FleetMergeTest, TheValidatorRejectsAMergedReportOutOfOrder) {
  Lay(work_, 0, {"exit 1\n", threats_, ""});
  Lay(work_, 1, {"exit 0\n", clean_, ""});
  const fs::path report = dir_ / "fleet.jsonl";
  ASSERT_TRUE(MergeFleet(work_, report, {"a.img", "b.img"}, "local").Ok());
  // The untouched report has to pass first, so that the rejections below can only come from the
  // changes made to it.
  ASSERT_EQ(Validate(report).status, 0) << Validate(report).output;
  const std::string merged = test::ReadFile(report);
  const std::size_t lastStart = merged.rfind('\n', merged.size() - 2) + 1;
  const std::string fleetSummary = merged.substr(lastStart);
  // Each text breaks one rule. The first lacks the fleet summary; the second ends with it
  // correctly but also starts with it; the third puts records of a single scan, which carry no
  // image, in front of a valid fleet report.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {merged.substr(0, lastStart), "the last line is not the fleet summary"},
      {fleetSummary + merged.substr(0, lastStart) + fleetSummary, "a fleet summary before the last line"},
      {clean_ + merged, "names no image"},
  };
  for (const auto& [text, problem] : broken) {
    test::WriteFile(dir_ / "broken.jsonl", text);
    const auto verdict = Validate(dir_ / "broken.jsonl");
    EXPECT_EQ(verdict.status, 1) << problem;
    EXPECT_NE(verdict.output.find(problem), std::string::npos) << verdict.output;
  }
}

// The progress counts threats in reports still being written: whole lines only, each counted once.
TEST_F(FleetMergeTest, ThreatsSoFarAreCountedFromWholeLinesAsAReportGrows) {
  const fs::path report = dir_ / "growing.jsonl";
  const std::size_t threatLine = threats_.find("\"finding\":\"threat\"");
  ASSERT_NE(threatLine, std::string::npos);
  const std::size_t cut = threatLine;  // in the middle of the threat's line
  ThreatCounter counter;
  // A task that has not started yet has no report, and polling it must leave the count at 0
  // without an error.
  counter.Update(report);  // not there yet
  EXPECT_EQ(counter.Threats(), 0);
  // The cut lies just before the words that mark the record as a threat, so the file ends in a
  // partial line. The counter must not pass over that line for good: once the rest is there, the
  // next update has to count it.
  test::WriteFile(report, threats_.substr(0, cut));
  counter.Update(report);
  EXPECT_EQ(counter.Threats(), 0);
  test::WriteFile(report, threats_);
  counter.Update(report);
  EXPECT_EQ(counter.Threats(), 1);
  counter.Update(report);
  EXPECT_EQ(counter.Threats(), 1);
  // The file now starts with the lines that were already counted, followed by a second copy with
  // one more threat. The count must be 2; reading from the start again and adding would give 3.
  test::WriteFile(report, threats_ + threats_);
  counter.Update(report);
  EXPECT_EQ(counter.Threats(), 2);
}

TEST_F(FleetMergeTest, ResumeRunsAgainOnlyWhatHasNoCompleteReportFromTheSameCommand) {
  // The plan leaves the request's mode at its default, which is what sets task c apart later, when
  // its recorded command gets the mode "a".
  FleetPlan plan{.report = dir_ / "fleet.jsonl",
                 .workDir = work_,
                 .tasks = *MakeTasks({"a.img", "b.img", "c.img", "d.img"}, {}),
                 .request = {.scanner = "/x/pexa-scan", .programDir = program_}};
  const auto first = PrepareWorkFolder(plan, false);
  ASSERT_TRUE(first.Ok()) << first.Failure().text;
  EXPECT_EQ(*first, (std::vector<std::size_t>{0, 1, 2, 3}));
  // a: complete; b: cut short; c: complete, but from another mode; d: never ran.
  Lay(work_, 0, {"exit 1\n", threats_, ""});
  Lay(work_, 1, {"signal 15\n", Unfinished(), ""});
  Lay(work_, 2, {"exit 0\n", clean_, ""});
  FleetPlan quick = plan;
  quick.request.mode = "a";
  // Only the recorded command of task 2 changes here; its exit file and report are complete and
  // match. It must run again all the same, because its result came from a different command than
  // the plan would use now.
  test::WriteFile(FilesOf(work_, 2).args,
                  EncodeCommand(TaskCommand(quick.request, quick.tasks[2], FilesOf(work_, 2))));
  const auto resumed = PrepareWorkFolder(plan, true);
  ASSERT_TRUE(resumed.Ok()) << resumed.Failure().text;
  // Task 0 is kept although it exited with 1: a complete report with threats is a finished result
  // and not a failure. The others are returned by their original indices and are not numbered
  // anew.
  EXPECT_EQ(*resumed, (std::vector<std::size_t>{1, 2, 3}));
  // The kept task is untouched, and nothing of the others' earlier runs is left to be read as new.
  EXPECT_EQ(test::ReadFile(FilesOf(work_, 0).report), threats_);
  EXPECT_FALSE(fs::exists(FilesOf(work_, 1).report));
  EXPECT_FALSE(fs::exists(FilesOf(work_, 2).exit));
  // The fleet is read back from the work folder alone, without the plan, so the folder has to hold
  // the image names in task order and the path of the report.
  const auto kept = ReadKeptFleet(work_);
  ASSERT_TRUE(kept.Ok()) << kept.Failure().text;
  EXPECT_EQ(kept->images, (std::vector<std::string>{"a.img", "b.img", "c.img", "d.img"}));
  EXPECT_EQ(kept->report, dir_ / "fleet.jsonl");
}

TEST(KubernetesJob, AnIndexedJobWhosePodsPickTheirImageByIndex) {
  if (test::RunCommand("python3 -c 'import yaml' 2>&1").status != 0) {
    GTEST_SKIP() << "python3-yaml is not installed";
  }
  std::vector<std::string> images = {"/images/a.img", "relative dir/it's.img", "line\nbreak.img"};
  const auto tasks = MakeTasks(images, {{"/images/a.img", {{"--startup-key", "/keys/a.BEK"}}}});
  ASSERT_TRUE(tasks.Ok());
  // The request holds paths of the submitting machine, which mean nothing in a pod. The expected
  // commands below therefore name the scanner in the pod's program folder and have no
  // --program-dir, while the mode is carried over. A relative image name is placed under /images,
  // and an absolute one stays as it is.
  const auto manifest =
      KubernetesJob({.name = "disks-2027", .container = "registry.example/pexa:4.0", .parallel = 2}, *tasks,
                    {.scanner = "/build/pexa-scan", .programDir = "/home/u/p", .mode = "a"});
  ASSERT_TRUE(manifest.Ok()) << manifest.Failure().text;
  test::TempDir dir;
  test::WriteFile(dir / "job.yaml", *manifest);
  // Reads the manifest as a cluster would, and prints what each pod would run.
  test::WriteFile(dir / "read.py", R"py(
import base64, sys, yaml
config, job = list(yaml.safe_load_all(open(sys.argv[1])))
assert config["kind"] == "ConfigMap" and config["metadata"]["name"] == "disks-2027-tasks", config
spec = job["spec"]
assert job["kind"] == "Job" and job["apiVersion"] == "batch/v1"
assert spec["completionMode"] == "Indexed" and spec["completions"] == 3 and spec["parallelism"] == 2, spec
pod = spec["template"]["spec"]
assert pod["restartPolicy"] == "Never"
container = pod["containers"][0]
assert container["image"] == "registry.example/pexa:4.0"
assert container["command"] == ["/usr/lib/pexa-vazazaruzir/pexa-fleet", "--run-task", "/reports",
                                "$(JOB_COMPLETION_INDEX)", "--tasks", "/etc/pexa-fleet/tasks"], container
mounts = {m["name"]: m["mountPath"] for m in container["volumeMounts"]}
assert mounts == {"images": "/images", "reports": "/reports", "tasks": "/etc/pexa-fleet/tasks"}, mounts
claims = {v["name"]: v.get("persistentVolumeClaim", {}).get("claimName") for v in pod["volumes"]}
assert claims["images"] == "disks-2027-images" and claims["reports"] == "disks-2027-reports", claims
for index in range(3):
    args = base64.b64decode(config["binaryData"][f"{index}.args"]).split(b"\0")[:-1]
    sys.stdout.buffer.write(b"|".join(args) + b"\n")
)py");
  const auto read = test::RunCommand("python3 " + test::ShellQuote((dir / "read.py").string()) + " " +
                                     test::ShellQuote((dir / "job.yaml").string()) + " 2>&1");
  ASSERT_EQ(read.status, 0) << read.output << *manifest;
  // Standard error is part of the compared output, so even a warning from Python would fail this
  // check. The line break in the third image's name passes through unchanged, which spreads that
  // pod's command over two lines.
  EXPECT_EQ(
      read.output,
      "/usr/lib/pexa-vazazaruzir/pexa-scan|--image|/images/a.img|--report|/reports/0.jsonl|--startup-key|/"
      "keys/a.BEK|a\n"
      "/usr/lib/pexa-vazazaruzir/pexa-scan|--image|/images/relative "
      "dir/it's.img|--report|/reports/1.jsonl|a\n"
      "/usr/lib/pexa-vazazaruzir/pexa-scan|--image|/images/line\nbreak.img|--report|/reports/2.jsonl|a\n");
  // Refused are an empty name, capitals, a dash at either end, an underscore, a dot, and a name of
  // 53 characters. The name "disks-2027" above shows that digits and a dash inside are accepted.
  for (const std::string& name :
       std::vector<std::string>{"", "Disks", "-disks", "disks-", "disks_1", "a.b", std::string(53, 'a')}) {
    EXPECT_FALSE(KubernetesJob({.name = name, .container = "pexa", .parallel = 1}, *tasks, {}).Ok()) << name;
  }
  EXPECT_FALSE(KubernetesJob({.name = "disks", .container = "pexa 4", .parallel = 1}, *tasks, {}).Ok());
}

// What the pods do, done here: the ConfigMap laid out as its volume would be, each index run as a pod
// runs it, then the gather. The pod's scanner is not installed here, so every task fails; each still
// leaves its exit status and its reason, and the gather merges all of them.
TEST(KubernetesJob, ThePodsTasksLeaveTheirFilesForTheGather) {
  if (test::RunCommand("python3 -c 'import yaml' 2>&1").status != 0) {
    GTEST_SKIP() << "python3-yaml is not installed";
  }
  if (fs::exists(fs::path(kPodProgramFolder) / "pexa-scan")) {
    GTEST_SKIP() << "the product is installed here: the pods' tasks would scan with it";
  }
  const auto tasks = MakeTasks({"a.img", "b c.img"}, {});
  ASSERT_TRUE(tasks.Ok());
  const auto manifest = KubernetesJob({.name = "disks", .container = "pexa", .parallel = 2}, *tasks, {});
  ASSERT_TRUE(manifest.Ok()) << manifest.Failure().text;
  test::TempDir dir;
  test::WriteFile(dir / "job.yaml", *manifest);
  // The script takes only the first document of the manifest, the ConfigMap, and writes each
  // binaryData entry to a file named after its key, as a mounted ConfigMap volume would show it.
  // It creates no folders, so the tasks folder must exist before it runs.
  test::WriteFile(dir / "lay.py", R"py(
import base64, os, sys, yaml
config = next(yaml.safe_load_all(open(sys.argv[1])))
for key, value in config["binaryData"].items():
    with open(os.path.join(sys.argv[2], key), "wb") as f:
        f.write(base64.b64decode(value))
)py");
  fs::create_directories(dir / "tasks");
  fs::create_directories(dir / "reports");
  const auto laid = test::RunCommand("python3 " + test::ShellQuote((dir / "lay.py").string()) + " " +
                                     test::ShellQuote((dir / "job.yaml").string()) + " " +
                                     test::ShellQuote((dir / "tasks").string()) + " 2>&1");
  ASSERT_EQ(laid.status, 0) << laid.output;
  const std::string fleet = test::ShellQuote((fs::path(PEXA_PROGRAM_DIR) / "pexa-fleet").string());
  const std::string reports = test::ShellQuote((dir / "reports").string());
  for (const char* index : {"0", "1"}) {
    // The index is given as a plain number in the place where the manifest has
    // $(JOB_COMPLETION_INDEX), and the two temporary folders stand in for the mounted reports and
    // tasks volumes.
    std::string command = fleet;
    command += " --run-task " + reports + " " + index;
    command += " --tasks " + test::ShellQuote((dir / "tasks").string()) + " 2>&1";
    const auto ran = test::RunCommand(command);
    // A scan that could not be started fails the pod (Kubernetes may try it again), and is recorded.
    EXPECT_EQ(ran.status, 2) << ran.output;
    EXPECT_TRUE(fs::exists(dir / "reports" / (std::string(index) + ".exit")));
  }
  // The gather gets the reports folder and not the tasks folder, so what the pods left in the
  // reports folder must be enough to name the images and judge the tasks. Its exit status is 2
  // because tasks failed, though the merged report itself is complete.
  const auto gathered = test::RunCommand(fleet + " --gather " + reports + " 2>&1");
  EXPECT_EQ(gathered.status, 2) << gathered.output;
  const TaskReport merged = ReadTaskReport(dir / "reports" / "fleet.jsonl");
  // The merged fleet report is read by the same function as a single task's report. It must be
  // complete before its last record may be taken as the summary.
  ASSERT_TRUE(merged.complete);
  const JsonValue& summary = merged.records.back();
  EXPECT_EQ(IntegerAt(summary, {"pexa", "fleet", "failed"}), 2);
  const auto& listed = std::get<JsonArray>(Member(summary, {"pexa", "fleet", "tasks"})->Get());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(TextAt(listed[1], {"image"}), "/images/b c.img");
  // The fallback to an empty string turns a missing reason into a failed check here, where reading
  // an absent value would not be allowed.
  EXPECT_NE(TextAt(listed[1], {"reason"}).value_or("").find("cannot start the scan"), std::string::npos);
}

}  // namespace
}  // namespace pexa::fleet
