// pexa-scan --report: the JSON Lines a real scan writes, checked against docs/report.schema.json by a
// validator that must also reject records that break it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/file_digest.h"
#include "common/json_value.h"
#include "tests/support/windows_disk_image.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

const fs::path kSchema = fs::path(PEXA_SOURCE_DIR) / "docs" / "report.schema.json";
const fs::path kValidator = fs::path(PEXA_SOURCE_DIR) / "tests" / "tools" / "validate_report.py";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class PexaScanReportTest : public test::ScanCliTest {
 protected:
  PexaScanReportTest() {
    threat_ = Put("Hostile/evil.exe", "MZ a made-up threat");
    // A name of a Linux file system need not be UTF-8: this one is Latin-1.
    suspicious_ = Put("Hostile/caf\xE9.dll", "MZ a made-up suspicious file");
    Source("threats.txt", common::FileDigest(threat_) + ",Trojan.\"Made\"\\Up\n");
    Source("suspicious.txt", common::FileDigest(suspicious_) + "\n");
  }

  void SetUp() override {
    if (test::RunCommand("python3 -c 'import jsonschema' 2>&1").status != 0) {
      GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
    }
    BuildDatabase();
    // A file no scan can read, whoever runs it.
    ASSERT_EQ(::mkfifo((drive_ / "Hostile" / "fifo.exe").c_str(), 0644), 0);
  }

  // The validator's verdict on a report: its exit status and what it found wrong.
  static test::CommandResult Validate(const fs::path& report) {
    return test::RunCommand("python3 " + Quote(kValidator) + " " + Quote(kSchema) + " " + Quote(report) +
                            " 2>&1");
  }

  // The line of the report whose finding is `finding`; empty when there is none.
  static std::string LineOf(const std::vector<std::string>& lines, const std::string& finding) {
    for (const std::string& line : lines) {
      if (line.find("\"pexa\":{\"finding\":\"" + finding + "\"") != std::string::npos) {
        return line;
      }
    }
    return {};
  }

  fs::path report_ = dir_ / "report.jsonl";
  fs::path threat_;
  fs::path suspicious_;
};

TEST_F(PexaScanReportTest, EveryRecordOfARealScanMatchesTheSchemaAndTheSummarySaysWhatStandardErrorSays) {
  const Run run = Scan("--report " + Quote(report_) + " --target 'C:\\Hostile'");
  ASSERT_EQ(run.status, 1) << run.err;
  const auto valid = Validate(report_);
  EXPECT_EQ(valid.status, 0) << valid.output;

  const std::vector<std::string> lines = LinesOf(test::ReadFile(report_));
  ASSERT_EQ(lines.size(), 4U) << test::ReadFile(report_);
  const std::string threat = LineOf(lines, "threat");
  EXPECT_NE(threat.find("\"event\":{\"kind\":\"alert\",\"category\":[\"malware\"]}"), std::string::npos)
      << threat;
  EXPECT_NE(
      threat.find("\"file\":{\"path\":\"C:\\\\Hostile\\\\evil.exe\",\"name\":\"evil.exe\",\"type\":\"file\","
                  "\"size\":19,\"hash\":{\"md5\":\"" +
                  Lower(common::FileDigest(threat_)) +
                  "\"}},\"rule\":{\"name\":\"Trojan.\\\"Made\\\"\\\\Up\"}"),
      std::string::npos)
      << threat;

  // The name as U+FFFD where its byte was not UTF-8, and its bytes as they were.
  const std::string suspicious = LineOf(lines, "suspicious");
  EXPECT_NE(
      suspicious.find(
          "\"file\":{\"path\":\"C:\\\\Hostile\\\\caf\xEF\xBF\xBD.dll\",\"name\":\"caf\xEF\xBF\xBD.dll\""),
      std::string::npos)
      << suspicious;
  EXPECT_NE(suspicious.find("\"undecoded\":{\"/file/name\":\"" + common::HexBytes("caf\xE9.dll") +
                            "\",\"/file/path\":\"" + common::HexBytes("C:\\Hostile\\caf\xE9.dll") + "\"}"),
            std::string::npos)
      << suspicious;

  const std::string unreadable = LineOf(lines, "unreadable");
  EXPECT_NE(unreadable.find("\"event\":{\"kind\":\"event\""), std::string::npos) << unreadable;
  EXPECT_NE(
      unreadable.find("\"reason\":\"not a regular file\"},\"file\":{\"path\":\"C:\\\\Hostile\\\\fifo.exe\""),
      std::string::npos)
      << unreadable;

  // The summary is last, and holds the facts printed on standard error.
  const std::string& summary = lines.back();
  EXPECT_EQ(summary, LineOf(lines, "summary"));
  EXPECT_NE(run.err.find("3 files examined\nNot read: 1 (not a regular file: 1)\nScan complete.\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(summary.find("\"status\":\"complete\",\"verdict\":\"Scan complete.\",\"files_examined\":3,"
                         "\"files_not_read\":1,\"not_read_by_reason\":[{\"reason\":\"not a regular file\","
                         "\"count\":1}],\"threats\":1,\"suspicious\":1"),
            std::string::npos)
      << summary;
  EXPECT_NE(run.err.find("Scanned: C:\\Hostile on C: (" + drive_.string() + ", "), std::string::npos)
      << run.err;
  EXPECT_NE(
      summary.find("\"drives\":{\"scanned\":[{\"target\":\"C:\\\\Hostile\",\"drive\":\"C:\",\"folder\":" +
                   common::JsonQuoted(drive_.string())),
      std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\"not_scanned\":[]"), std::string::npos) << summary;
}

// The validator is no rubber stamp: each of these breaks of a real report fails it.
TEST_F(PexaScanReportTest, TheSchemaTestFailsOnABrokenRecord) {
  ASSERT_EQ(Scan("--report " + Quote(report_) + " --target 'C:\\Hostile'").status, 1);
  const std::vector<std::string> lines = LinesOf(test::ReadFile(report_));
  ASSERT_EQ(lines.size(), 4U);
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
      text += part + "\n";
    }
    return text;
  };
  // A change to the line of one finding: `from` replaced by `to`.
  const struct {
    const char* finding;
    std::string from;
    std::string to;
  } breaks[] = {
      {"threat", "\"kind\":\"alert\"", "\"kind\":\"event\""},
      {"threat", "\"category\":[\"malware\"]", "\"category\":\"malware\""},
      {"threat", ",\"rule\":{\"name\":\"Trojan.\\\"Made\\\"\\\\Up\"}", ""},
      {"threat", Lower(common::FileDigest(threat_)), common::FileDigest(threat_)},
      {"threat", "\"size\":19", "\"size\":\"19\""},
      {"threat", "\"finding\":\"threat\"", "\"finding\":\"threat\",\"score\":9"},
      {"suspicious", "\"undecoded\":{\"/file/name\":\"", "\"undecoded\":{\"/file/name\":\"x"},
      {"suspicious", "caf\xEF\xBF\xBD.dll\",\"name\"", "caf\xE9.dll\",\"name\""},  // not UTF-8
      {"unreadable", "\"reason\":\"not a regular file\"", "\"cause\":\"not a regular file\""},
      {"summary", "\"status\":\"complete\"", "\"status\":\"clean\""},
      {"summary", "\"files_examined\":3", "\"files_examined\":-3"},
      {"summary", "\"drive\":\"C:\"", "\"drive\":\"C\""},
      {"summary", "}}}", "}}"},  // cut short
  };
  ASSERT_EQ(Validate(report_).status, 0);
  const fs::path broken = dir_ / "broken.jsonl";
  for (const auto& b : breaks) {
    std::vector<std::string> changed = lines;
    const auto line = std::find(changed.begin(), changed.end(), LineOf(lines, b.finding));
    ASSERT_NE(line, changed.end()) << b.finding;
    const std::size_t at = line->find(b.from);
    ASSERT_NE(at, std::string::npos) << b.from << "\n" << *line;
    line->replace(at, b.from.size(), b.to);
    test::WriteFile(broken, joined(changed));
    EXPECT_EQ(Validate(broken).status, 1) << b.finding << ": " << b.from << " -> " << b.to;
  }
  // A report without its summary last is not whole.
  for (const auto& order : {std::vector<std::size_t>{3, 0, 1, 2}, std::vector<std::size_t>{0, 1, 2},
                            std::vector<std::size_t>{0, 1, 2, 3, 3}}) {
    std::vector<std::string> changed;
    changed.reserve(order.size());
    for (const std::size_t i : order) {
      changed.push_back(lines[i]);
    }
    test::WriteFile(broken, joined(changed));
    EXPECT_EQ(Validate(broken).status, 1) << testing::PrintToString(order);
  }
  std::string unended = joined(lines);
  unended.pop_back();
  test::WriteFile(broken, unended);
  EXPECT_EQ(Validate(broken).status, 1) << "no line feed after the summary";
}

// A report that cannot be made ends the run with the reason before anything is scanned.
TEST_F(PexaScanReportTest, AReportThatCannotBeMadeEndsTheRunBeforeTheScan) {
  fs::create_directories(dir_ / "a-folder");
  const struct {
    fs::path report;
    std::string reason;
  } cases[] = {
      {dir_ / "missing" / "report.jsonl", "No such file or directory"},
      {dir_ / "a-folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    const Run run = Scan("--report " + Quote(c.report) + " --target 'C:\\Hostile'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(
        run.err.find("pexa-scan: cannot write the report " + c.report.string() + ": " + c.reason + "\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("You have selected"), std::string::npos) << run.err;  // no scan began
    EXPECT_EQ(run.out, "");
  }
}

// A report that cannot be written to the end is no success, whatever the scan found.
TEST_F(PexaScanReportTest, AReportThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full on this machine";
  }
  const Run run = Scan("--report /dev/full --target 'C:\\Hostile'");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("pexa-scan: cannot write the report /dev/full: No space left on device\n"),
            std::string::npos)
      << run.err;
}

// A run refused before its scan still ends its report, with the reason, and the report is valid.
TEST_F(PexaScanReportTest, ARefusedRunEndsItsReportWithTheReason) {
  const Run run = Scan("--report " + Quote(report_) + " --target 'C:\\Missing'");
  EXPECT_EQ(run.status, 2) << run.err;
  const std::vector<std::string> lines = LinesOf(test::ReadFile(report_));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("\"finding\":\"summary\",\"status\":\"failed\",\"reason\":"
                          "\"cannot scan \\\"C:\\\\Missing\\\": it does not exist\",\"files_examined\":0"),
            std::string::npos)
      << lines[0];
  const auto valid = Validate(report_);
  EXPECT_EQ(valid.status, 0) << valid.output;
}

// A disk image's report names the image, not the machine that read it, in every record: a scan of it,
// and a run refused because it could not be opened.
TEST_F(PexaScanReportTest, AnImagesRecordsNameTheImageAsTheirHost) {
  const std::string missing = test::MissingImageTools();
  static const test::CachedDisk disk("pexa-scan-report-image",
                                     test::WindowsGptLayout({{"Windows\\win.ini", "[fonts]\r\n"},
                                                             {"Hostile\\evil.exe", "MZ a made-up threat"}}));
  const struct {
    const char* what;
    fs::path image;
    int status;
    std::size_t records;
  } cases[] = {
      {"a scanned image", missing.empty() ? disk.Image(test::ImageFormat::kVhd) : fs::path{}, 1, 2},
      {"an image that cannot be opened", dir_ / "no-such-disk.E01", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.image.empty()) {
      std::cerr << "not scanning an image: " << missing << "\n";
      continue;
    }
    const Run run =
        Scan("--image " + Quote(c.image) + " --report " + Quote(report_) + " --target 'C:\\Hostile'");
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = LinesOf(test::ReadFile(report_));
    ASSERT_EQ(lines.size(), c.records) << test::ReadFile(report_);
    const std::string host = "\"host\":{\"name\":" + common::JsonQuoted(c.image.filename().string()) + "}";
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(host), std::string::npos) << line;
    }
    if (c.status == 1) {
      EXPECT_NE(LineOf(lines, "threat").find("\"path\":\"C:\\\\Hostile\\\\evil.exe\""), std::string::npos)
          << lines.front();
    }
    const auto valid = Validate(report_);
    EXPECT_EQ(valid.status, 0) << valid.output;
  }
}

// Records are there while the scan still runs; one cut short by a signal ends with its summary as
// "interrupted".
TEST_F(PexaScanReportTest, RecordsAreWrittenAsTheScanGoesAndAnInterruptedOneSaysSo) {
  for (int i = 0; i < 3000; ++i) {
    Put("Slow/file" + std::to_string(i) + ".txt", "x");  // 10 ms each at the lower speed
  }
  const fs::path seen = dir_ / "seen.jsonl";
  const auto err = dir_ / "stderr.txt";
  // Once the threat's record is in, the report is copied while the scan is still running, and the scan
  // is then stopped.
  const std::string script =
      "env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo " + Quote(kBuildProgramDir / "pexa-scan") +
      " --program-dir " + Quote(program_) + " --speed lower --report " + Quote(report_) +
      " --target 'C:\\Hostile' --target 'C:\\Slow' 2>" + Quote(err) +
      " >/dev/null & pid=$!; until grep -q '\"finding\":\"threat\"' " + Quote(report_) +
      " 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done; cp " + Quote(report_) + " " +
      Quote(seen) +
      "; if kill -0 $pid 2>/dev/null; then echo running; fi; kill -TERM $pid; wait $pid; echo status $?";
  const auto result = test::RunCommand("sh -c " + test::ShellQuote(script));
  EXPECT_EQ(result.output, "running\nstatus 143\n") << test::ReadFile(err);
  const std::vector<std::string> early = LinesOf(test::ReadFile(seen));
  EXPECT_FALSE(LineOf(early, "threat").empty()) << test::ReadFile(seen);
  EXPECT_TRUE(LineOf(early, "summary").empty()) << test::ReadFile(seen);

  const std::vector<std::string> lines = LinesOf(test::ReadFile(report_));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"finding\":\"summary\",\"status\":\"interrupted\""), std::string::npos)
      << lines.back();
  const auto valid = Validate(report_);
  EXPECT_EQ(valid.status, 0) << valid.output;
}

}  // namespace
}  // namespace pexa
