/*
 * Checks the results a job collects and, apart from them, the rows its owner has been given.
 * Adding an entry only stores it; reporting or marking entries from a position also records their
 * paths as found. Withdrawing a row takes back one such record and leaves the stored result, so
 * the two can differ in number.
 */
#include "scanner/engine/job_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pexa::scanner {
namespace {

TEST(JobState, ResetEmptiesResultsAndReportsButKeepsTheCurrentPath) {
  JobState state;
  state.totalFiles = 5;
  state.walkedFiles = 4;
  state.knownDone = 3;
  state.knownTotal = 9;
  state.AddThreat("C:\\a.exe", "A");
  state.AddSuspicious("C:\\b.exe");
  state.AddDigest("123");
  state.SetCurrentPath("C:\\b.exe");
  (void)state.ReportThreatsFrom(0);
  // The threat was reported just before, so the reset has a recorded row to forget as well as a
  // result.
  state.ResetJobState();
  EXPECT_EQ(state.totalFiles + state.walkedFiles + state.knownDone, 0);
  // Of the four counters set above, this is the one a reset keeps.
  EXPECT_EQ(state.knownTotal, 9);
  EXPECT_TRUE(state.ThreatResults().empty());
  EXPECT_TRUE(state.SuspiciousResults().empty());
  EXPECT_TRUE(state.ExaminedDigests().empty());
  EXPECT_FALSE(state.ThreatFound("C:\\a.exe"));
  EXPECT_EQ(state.CurrentPath(), "C:\\b.exe");
}

TEST(JobState, ReportsHandOutEntriesByPositionAndFollowWithdrawnRows) {
  JobState state;
  state.AddThreat("C:\\one.exe", "One");
  state.AddThreat("C:\\two.exe", "Two");
  EXPECT_EQ(state.ReportThreatsFrom(0),
            (std::vector<ThreatResult>{{"One", "C:\\one.exe"}, {"Two", "C:\\two.exe"}}));
  EXPECT_TRUE(state.ThreatFound("c:\\ONE.EXE"));
  // A position equal to the number of entries is valid and gives an empty list.
  EXPECT_TRUE(state.ReportThreatsFrom(2).empty());
  // The owner withdraws the first row and has one row left; reported again from position 1, "Two" is
  // reported twice while "One" does not come back.
  state.WithdrawThreat(0);
  EXPECT_FALSE(state.ThreatFound("C:\\one.exe"));
  // The recorded rows go from {one, two} to {two} and, with this call, to {two, two}. So it takes
  // two more withdrawals of row 0 until the path is no longer found.
  EXPECT_EQ(state.ReportThreatsFrom(1), (std::vector<ThreatResult>{{"Two", "C:\\two.exe"}}));
  state.WithdrawThreat(0);
  EXPECT_TRUE(state.ThreatFound("C:\\two.exe"));  // still reported once
  state.WithdrawThreat(0);
  EXPECT_FALSE(state.ThreatFound("C:\\two.exe"));

  state.AddSuspicious("C:\\s.exe");
  EXPECT_EQ(state.ReportSuspiciousFrom(0), std::vector<std::string>{"C:\\s.exe"});
  EXPECT_TRUE(state.SuspiciousFound("C:\\S.EXE"));
  // Threats and suspicious files are recorded separately.
  EXPECT_FALSE(state.ThreatFound("C:\\s.exe"));
  state.WithdrawSuspicious(0);
  EXPECT_FALSE(state.SuspiciousFound("C:\\s.exe"));
}

TEST(JobState, MarkingEntriesReportedRecordsRowsLikeReportingThem) {
  JobState state;
  state.AddThreat("C:\\Dir\\one.exe", "One");
  state.AddThreat("c:\\dir\\ONE.exe", "Again");  // the same file, spelled in another case
  state.AddSuspicious("C:\\s.exe");
  // Entries are counted, not files: two spellings of one path give 2.
  EXPECT_EQ(state.MarkThreatsReportedFrom(0), 2u);
  EXPECT_EQ(state.MarkThreatsReportedFrom(2), 0u);
  EXPECT_EQ(state.MarkSuspiciousReportedFrom(0), 1u);
  EXPECT_TRUE(state.ThreatFound("C:\\DIR\\one.EXE"));
  EXPECT_TRUE(state.SuspiciousFound("c:\\S.exe"));
  // Both rows hold one path: it stands until the last of them is withdrawn.
  state.WithdrawThreat(0);
  EXPECT_TRUE(state.ThreatFound("C:\\Dir\\one.exe"));
  state.WithdrawThreat(0);
  EXPECT_FALSE(state.ThreatFound("C:\\Dir\\one.exe"));

  // The results are still all there, in the order added, though both threat rows were withdrawn.
  std::vector<std::string> visited;
  state.VisitThreatResults([&visited](const ThreatResult& threat) { visited.push_back(threat.name); });
  state.VisitSuspiciousResults([&visited](const std::string& path) { visited.push_back(path); });
  EXPECT_EQ(visited, (std::vector<std::string>{"One", "Again", "C:\\s.exe"}));
}

}  // namespace
}  // namespace pexa::scanner
