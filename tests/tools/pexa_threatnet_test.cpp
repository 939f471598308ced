// pexa-threatnet as a black box: a program directory with its lists and drive map, a real process that
// maps a file of the Windows drive, what the program prints and how it exits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_io.h"
#include "tests/console/threat_net_fixture.h"
#include "tests/support/mapping_process.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

// Starts the real program on the lists and folders that the base fixture provides.
class PexaThreatNetTest : public test::ThreatNetFixture {
 protected:
  // The arguments go into the shell command as they are, so callers quote paths themselves.
  // Standard error goes to a file, which keeps it out of the output that the tests compare
  // exactly.
  test::CommandResult ThreatNet(const std::string& arguments = "") {
    return RunCommand(ShellQuote(std::string(PEXA_PROGRAM_DIR) + "/pexa-threatnet") + " --program-dir " +
                      ShellQuote(program_.string()) + " " + arguments + " 2>" +
                      ShellQuote((dir_ / "stderr").string()));
  }
  // Holds the messages of the latest ThreatNet call, since each call overwrites the file.
  [[nodiscard]] std::string Errors() const { return test::ReadFile(dir_ / "stderr"); }
};

TEST_F(PexaThreatNetTest, PrintsEachSuspiciousFileEscapedAndExitsOne) {
  BuildLists();
  // The name contains a real tab, which must be printed as \\t so that it cannot pass for a field
  // separator.
  test::WriteFile(apps_ / "tab\there.dll", "MZ a module");
  test::WriteFile(apps_ / "gone.dll", "MZ a module removed after loading");
  test::WriteFile(drivers_ / "d.sys", "MZ a driver");
  // The helper maps its files downwards in memory: the later one comes first in the process's table.
  const test::MappingProcess process({apps_ / "gone.dll", apps_ / "tab\there.dll"});
  // The file has to exist while the helper maps it and be gone before the scan. The mapping
  // outlives the name, which is how the program can still report the module, marked as deleted.
  // The helper must therefore stay in scope until the run is over.
  fs::remove(apps_ / "gone.dll");
  const auto run = ThreatNet();
  EXPECT_EQ(run.status, 1) << Errors();
  // Modules of running processes come before drivers, and the deleted one carries a third field.
  EXPECT_EQ(run.output,
            "SUSPICIOUS\tC:\\\\Program Files\\\\Apps\\\\tab\\there.dll\n"
            "SUSPICIOUS\tC:\\\\Program Files\\\\Apps\\\\gone.dll\tdeleted\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\system32\\\\drivers\\\\d.sys\n");
}

TEST_F(PexaThreatNetTest, NothingUnknownExitsZero) {
  test::WriteFile(drivers_ / "d.sys", "MZ a driver");
  // The same driver file is reported as suspicious in the test above; here the entry for its path
  // is enough to keep it out of the output.
  BuildLists({{"threatnet-paths.txt", "S,drivers\\d.sys\n"}});
  const auto run = ThreatNet();
  EXPECT_EQ(run.status, 0) << Errors();
  EXPECT_EQ(run.output, "");
}

TEST_F(PexaThreatNetTest, FailuresExitTwoWithAMessage) {
  BuildLists();
  // The list stays missing for all the cases. The first one, without arguments, fails because of
  // it; the others must still give the message for their own mistake.
  fs::remove(program_ / "lib/LibExt3.db");
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "LibExt3.db"},
      {"--bogus", "usage: pexa-threatnet"},
      {"--program-dir", "usage: pexa-threatnet"},
      {"--report " + ShellQuote((dir_ / "missing" / "report.jsonl").string()),
       "pexa-threatnet: cannot write the report " + (dir_ / "missing" / "report.jsonl").string() +
           ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto run = ThreatNet(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    // A failed run prints nothing on standard output, so a caller cannot take part of a result for
    // a whole one.
    EXPECT_EQ(run.output, "") << c.arguments;
    EXPECT_NE(Errors().find(c.message), std::string::npos) << c.arguments << ": " << Errors();
  }
}

// --report: each suspicious file and each file that could not be opened as the run finds it, then the
// summary; every record one the schema accepts.
TEST_F(PexaThreatNetTest, TheReportHoldsEachFindingThenTheSummary) {
  // The validator script needs this Python module, so the test is skipped where importing it
  // fails.
  if (RunCommand("python3 -c 'import jsonschema' 2>&1").status != 0) {
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
  }
  BuildLists();
  test::WriteFile(apps_ / "gone.dll", "MZ a module removed after loading");
  test::WriteFile(drivers_ / "d.sys", "MZ a driver");
  fs::create_directories(temp_);
  // A named pipe with a program's file name stands for a file that cannot be examined. Opened
  // plainly for reading, it would block until a writer came, so the program has to refuse it as
  // not a regular file. The folder must exist before the pipe is made.
  ASSERT_EQ(::mkfifo((temp_ / "pipe.exe").c_str(), 0644), 0);
  const test::MappingProcess process({apps_ / "gone.dll"});
  fs::remove(apps_ / "gone.dll");
  const fs::path report = dir_ / "report.jsonl";
  const auto run = ThreatNet("--report " + ShellQuote(report.string()));
  // The pipe that could not be read does not turn the status into 2; the suspicious files decide
  // it.
  EXPECT_EQ(run.status, 1) << Errors();
  const auto valid = RunCommand("python3 " + ShellQuote(PEXA_SOURCE_DIR "/tests/tools/validate_report.py") +
                                " " + ShellQuote(PEXA_SOURCE_DIR "/docs/report.schema.json") + " " +
                                ShellQuote(report.string()) + " 2>&1");
  EXPECT_EQ(valid.status, 0) << valid.output;
  const std::string text = test::ReadFile(report);
  // Fragments in the order the run finds them: module, driver, temporary folder, summary. JSON
  // doubles each backslash, so one in a path is four in these literals. Only the first record has
  // the deleted field; in the driver's, the file follows the finding directly.
  const std::vector<std::string> parts = {
      "\"pexa\":{\"finding\":\"suspicious\",\"deleted\":true},\"file\":{\"path\":\"C:\\\\Program "
      "Files\\\\Apps\\\\gone.dll\"",
      "\"pexa\":{\"finding\":\"suspicious\"},\"file\":{\"path\":\"C:\\\\Windows\\\\system32\\\\drivers\\\\d."
      "sys\"",
      "\"pexa\":{\"finding\":\"unreadable\",\"reason\":\"" +
          platform::SystemErrorText(platform::kNotRegularFile) +
          "\"},\"file\":{\"path\":\"C:\\\\Users\\\\Demo\\\\AppData\\\\Local\\\\Temp\\\\pipe.exe\"",
      "\"pexa\":{\"finding\":\"summary\",\"status\":\"complete\",\"files_examined\":",
  };
  // Position of the last fragment found; the next one may not start before it.
  std::size_t after = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part << "\n" << text;
    EXPECT_GE(at, after) << "out of order: " << part << "\n" << text;
    // A missing fragment leaves the position as it was. Storing npos, the largest value, would
    // make the later fragments look out of order as well.
    after = at == std::string::npos ? after : at;
  }
  // The pipe is the one file not read, so its reason has a count of 1; gone.dll and d.sys make the
  // two suspicious files. The closing braces and line end show that the summary record is
  // complete.
  EXPECT_NE(text.find(",\"files_not_read\":1,\"not_read_by_reason\":[{\"reason\":\"" +
                      platform::SystemErrorText(platform::kNotRegularFile) +
                      "\",\"count\":1}],\"suspicious\":2}}\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace pexa
