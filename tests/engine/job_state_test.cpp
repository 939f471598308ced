#include "scanner/engine/job_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pexa::scanner {
namespace {

TEST(JobState, ResetEmptiesResultsAndViewsButKeepsTheCurrentPath) {
  JobState state;
  state.totalFiles = 5;
  state.walkedFiles = 4;
  state.knownDone = 3;
  state.knownTotal = 9;
  state.AddThreat("C:\\a.exe", "A");
  state.AddSuspicious("C:\\b.exe");
  state.AddDigest("123");
  state.SetCurrentPath("C:\\b.exe");
  (void)state.TakeNewThreats(0);
  state.ResetJobState();
  EXPECT_EQ(state.totalFiles + state.walkedFiles + state.knownDone, 0);
  EXPECT_EQ(state.knownTotal, 9);
  EXPECT_TRUE(state.ThreatResults().empty());
  EXPECT_TRUE(state.SuspiciousResults().empty());
  EXPECT_TRUE(state.ExaminedDigests().empty());
  EXPECT_FALSE(state.InThreatView("C:\\a.exe"));
  EXPECT_EQ(state.CurrentPath(), "C:\\b.exe");
}

TEST(JobState, ViewsTakeNewEntriesByPositionAndFollowRemovedRows) {
  JobState state;
  state.AddThreat("C:\\one.exe", "One");
  state.AddThreat("C:\\two.exe", "Two");
  EXPECT_EQ(state.TakeNewThreats(0),
            (std::vector<ThreatResult>{{"One", "C:\\one.exe"}, {"Two", "C:\\two.exe"}}));
  EXPECT_TRUE(state.InThreatView("c:\\ONE.EXE"));
  EXPECT_TRUE(state.TakeNewThreats(2).empty());
  // The window removes the first row: the view shows one row, so the next tick appends from position 1
  // and "Two" is shown twice while "One" does not come back.
  state.RemoveShownThreat(0);
  EXPECT_FALSE(state.InThreatView("C:\\one.exe"));
  EXPECT_EQ(state.TakeNewThreats(1), (std::vector<ThreatResult>{{"Two", "C:\\two.exe"}}));
  state.RemoveShownThreat(0);
  EXPECT_TRUE(state.InThreatView("C:\\two.exe"));  // still shown once
  state.RemoveShownThreat(0);
  EXPECT_FALSE(state.InThreatView("C:\\two.exe"));

  state.AddSuspicious("C:\\s.exe");
  EXPECT_EQ(state.TakeNewSuspicious(0), std::vector<std::string>{"C:\\s.exe"});
  EXPECT_TRUE(state.InSuspiciousView("C:\\S.EXE"));
  EXPECT_FALSE(state.InThreatView("C:\\s.exe"));
  state.RemoveShownSuspicious(0);
  EXPECT_FALSE(state.InSuspiciousView("C:\\s.exe"));
}

TEST(JobState, ShowingNewEntriesRecordsRowsLikeTakingThem) {
  JobState state;
  state.AddThreat("C:\\Dir\\one.exe", "One");
  state.AddThreat("c:\\dir\\ONE.exe", "Again");  // the same file, spelled in another case
  state.AddSuspicious("C:\\s.exe");
  EXPECT_EQ(state.ShowNewThreats(0), 2u);
  EXPECT_EQ(state.ShowNewThreats(2), 0u);
  EXPECT_EQ(state.ShowNewSuspicious(0), 1u);
  EXPECT_TRUE(state.InThreatView("C:\\DIR\\one.EXE"));
  EXPECT_TRUE(state.InSuspiciousView("c:\\S.exe"));
  // Both rows show one path: it stays in the view until the last of them is removed.
  state.RemoveShownThreat(0);
  EXPECT_TRUE(state.InThreatView("C:\\Dir\\one.exe"));
  state.RemoveShownThreat(0);
  EXPECT_FALSE(state.InThreatView("C:\\Dir\\one.exe"));

  std::vector<std::string> visited;
  state.VisitThreatResults([&visited](const ThreatResult& threat) { visited.push_back(threat.name); });
  state.VisitSuspiciousResults([&visited](const std::string& path) { visited.push_back(path); });
  EXPECT_EQ(visited, (std::vector<std::string>{"One", "Again", "C:\\s.exe"}));
}

}  // namespace
}  // namespace pexa::scanner
