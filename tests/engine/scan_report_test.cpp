#include "scanner/engine/scan_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/path_tokens.h"
#include "common/report_file.h"
#include "platform/shell_folders.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// The summary record holds the printed summary's facts: each drive scanned and not scanned with its
// reason, the verdict, the files examined and not read by reason. A folder whose name holds a line end
// and a byte that is not UTF-8 keeps the record on one line and valid, with its bytes kept.
TEST(ScanReport, TheSummaryRecordHoldsTheFactsOfTheSummary) {
  test::TempDir dir;
  const std::string odd = "odd\n\xE9";
  test::MakeFolders(dir.Path(), {"c/Windows"});
  fs::create_directories(dir / odd);
  const auto drives = platform::DriveMap::FromLetters({{'C', dir / "c"}, {'D', dir / odd}});
  const common::FolderTable folders = common::BuildFolderTable(platform::SpecialFolders(*drives, "Demo"));
  const ScanCoverage coverage = PlanCoverage(common::ScanMode::Full, {"C:", "D:"}, *drives, folders, "");
  JobState state;
  state.walkedFiles = 3;
  state.AddUnreadableFile("C:\\a.exe", "permission");
  state.AddUnreadableFolder("C:\\c", "permission");
  state.AddThreat("C:\\evil.exe", "Trojan");
  const ScanSummary summary = SummarizeScan(coverage, state);
  ASSERT_EQ(SummaryLines(summary).size(), 5U);

  const std::string line = common::ReportLine(SummaryRecord(summary, ScanStatus::Incomplete, "pc"));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  const std::string shownOdd = common::JsonQuoted((dir / odd).string());
  EXPECT_NE(line.find("\"status\":\"incomplete\",\"verdict\":" + common::JsonQuoted(Verdict(coverage)) +
                      ",\"files_examined\":3,\"files_not_read\":2,\"not_read_by_reason\":[{\"reason\":"
                      "\"permission\",\"count\":2}],\"threats\":1,\"suspicious\":0"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"not_scanned\":[{\"name\":\"D:\",\"folder\":" + shownOdd +
                      ",\"reason\":\"nothing is mounted on it (an empty mount point)\",\"advice\":"),
            std::string::npos)
      << line;
  EXPECT_NE(
      line.find("{\"name\":\"Z:\",\"folder\":\"/\",\"reason\":\"the Linux system (a Full scan leaves it "
                "out)\""),
      std::string::npos)
      << line;
  EXPECT_NE(line.find("\"undecoded\":{\"/pexa/drives/not_scanned/0/folder\":\"" +
                      common::HexBytes((dir / odd).string()) + "\"}"),
            std::string::npos)
      << line;

  // The record a reader gets is one the schema accepts.
  if (test::RunCommand("python3 -c 'import jsonschema' 2>&1").status != 0) {
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
  }
  test::WriteFile(dir / "report.jsonl", line);
  const auto valid =
      test::RunCommand("python3 " + test::ShellQuote(PEXA_SOURCE_DIR "/tests/tools/validate_report.py") +
                       " " + test::ShellQuote(PEXA_SOURCE_DIR "/docs/report.schema.json") + " " +
                       test::ShellQuote((dir / "report.jsonl").string()) + " 2>&1");
  EXPECT_EQ(valid.status, 0) << valid.output;
}

// A folder that could not be listed is reported as a folder; a threat with what the scan read of it.
TEST(ScanReport, FindingsNameTheirFileAsTheScanSawIt) {
  const struct {
    common::JsonObject record;
    std::string part;
  } cases[] = {
      {UnreadableRecord({"C:\\Locked", "permission", true}, "pc"),
       "\"pexa\":{\"finding\":\"unreadable\",\"reason\":\"permission\"},\"file\":{\"path\":\"C:\\\\Locked\","
       "\"name\":\"Locked\",\"type\":\"dir\"}}"},
      {ThreatRecord({"Trojan", "C:\\a.exe:hidden", std::nullopt, "0123456789ABCDEF0123456789ABCDEF", 7},
                    "pc"),
       "\"file\":{\"path\":\"C:\\\\a.exe:hidden\",\"name\":\"a.exe:hidden\",\"type\":\"file\",\"size\":7,"
       "\"hash\":{\"md5\":\"0123456789abcdef0123456789abcdef\"}},\"rule\":{\"name\":\"Trojan\"}}"},
      {SuspiciousRecord("C:\\odd.dll", "pc"),
       "\"event\":{\"kind\":\"alert\",\"category\":[\"malware\"]},\"host\":{\"name\":\"pc\"}"},
  };
  for (const auto& c : cases) {
    const std::string text = common::JsonText(c.record);
    EXPECT_NE(text.find(c.part), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pexa::scanner
