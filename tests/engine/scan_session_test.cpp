#include "scanner/engine/scan_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/target_lists.h"
#include "common/text_file.h"
#include "scanner/scan_log_lines.h"
#include "tests/engine/engine_fixture.h"

namespace pexa::scanner {
namespace {

class ScanSessionTest : public EngineFixture {
 protected:
  ScanSessionTest() { std::filesystem::create_directories(program_); }

  // The events drained until the run's end, as an owner's loop takes them; empty when it never ends.
  static std::vector<JobEvent> DrainToTheEnd(ScanSession& session) {
    std::vector<JobEvent> taken;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      for (JobEvent& event :
           session.DrainBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) {
        taken.push_back(std::move(event));
        if (taken.back().kind == JobEvent::Kind::Phase && IsEnd(taken.back().phase)) {
          return taken;
        }
      }
    }
    return {};
  }

  // The context of a session over the fixture's drives that posts its end without a pause.
  ScanContext Context() {
    return {.databases = databases_,
            .folders = folders_,
            .keys = keys_,
            .drives = drives_,
            .programDir = program_};
  }

  // Initialised from the base's dir_ before the constructor body runs, which then creates the
  // directory.
  std::filesystem::path program_ = dir_ / "program";
};

// A start while the first still runs: the owner drains the second start's events only, from its Started
// to its end, and takes each threat once per start.
TEST_F(ScanSessionTest, TheOwnerTakesTheCurrentStartsEventsAndEachResultOnce) {
  for (int i = 0; i < 100; ++i) {
    PutFile("C:\\Windows\\f" + std::to_string(i) + ".exe", "MZ file " + std::to_string(i));
  }
  const auto threat = PutFile("C:\\Windows\\zz.exe", "MZ threat");
  databases_.threatKeys = Lookup({KeyOf(threat)});
  databases_.threatNames = Lookup({Name("Threat")});
  common::WriteTextLines(program_ / common::kTargetListFile, {"C:\\Program Files", "C:\\Windows"});
  ScanSession session(Context());
  session.State().speed = ScanSpeed::Lower;
  session.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session.State().speed = ScanSpeed::HighSpeed;
  session.Start();

  const std::vector<JobEvent> events = DrainToTheEnd(session);
  ASSERT_FALSE(events.empty()) << "the run never ended";
  std::vector<std::string> shown;
  shown.reserve(events.size());
  for (const JobEvent& event : events) {
    shown.push_back(event.kind != JobEvent::Kind::Phase ? std::string(PassLogLine(event))
                    : event.phase == JobPhase::Started  ? "<Started>"
                    : event.phase == JobPhase::Finished ? "<Finished>"
                                                        : "<other>");
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"<Started>", "File Scanner...", "100% done--File Scanner.",
                                             "<Finished>"}));
  EXPECT_EQ(session.Phase(), JobPhase::Finished);
  EXPECT_EQ(session.Tick().walkedFiles, 101);

  EXPECT_EQ(session.TakeNewResults().threats, (std::vector<ThreatResult>{Found("Threat", threat)}));
  EXPECT_TRUE(session.TakeNewResults().threats.empty());
  session.Start();  // a new start takes its own findings anew
  ASSERT_FALSE(DrainToTheEnd(session).empty());
  EXPECT_EQ(session.TakeNewResults().threats.size(), 1U);
}

// A stop requested through the start's token, before the start or while it runs, ends that start
// Stopped; a later start is not bound to the spent token.
TEST_F(ScanSessionTest, AStopThroughTheTokenEndsThatStartOnly) {
  for (int i = 0; i < 300; ++i) {
    PutFile("C:\\Windows\\f" + std::to_string(i) + ".exe", "MZ file " + std::to_string(i));
  }
  common::WriteTextLines(program_ / common::kTargetListFile, {"C:\\Windows"});
  ScanSession session(Context());
  const auto endOf = [](ScanSession& run) {
    const std::vector<JobEvent> events = DrainToTheEnd(run);
    return events.empty() ? JobPhase::Idle : events.back().phase;
  };

  std::stop_source early;
  early.request_stop();
  session.Start(early.get_token());
  EXPECT_EQ(endOf(session), JobPhase::Stopped);

  std::stop_source during;
  session.State().speed = ScanSpeed::Lower;  // 10 ms a file: the stop comes long before the end
  session.Start(during.get_token());
  during.request_stop();
  EXPECT_EQ(session.Phase(), JobPhase::Stopped);
  EXPECT_EQ(endOf(session), JobPhase::Stopped);

  std::stop_source earlier;
  session.Start(earlier.get_token());
  session.State().speed = ScanSpeed::HighSpeed;
  session.Start();
  earlier.request_stop();  // the first start's token, not this one's
  EXPECT_EQ(endOf(session), JobPhase::Finished);
  EXPECT_EQ(session.Tick().walkedFiles, 300);
}

// The window's "Clear All" withdraws the suspicious rows and the next take hands them out again; a threat
// the user removed stays withdrawn. Either way each take hands out a result once.
TEST_F(ScanSessionTest, WithdrawnSuspiciousFilesAreHandedOutAgainAndWithdrawnThreatsAreNot) {
  ScanSession session(Context());
  JobState& state = session.State();
  state.AddThreat("C:\\Windows\\t.exe", "Threat");
  state.AddSuspicious("C:\\Windows\\s.exe");
  const NewResults first = session.TakeNewResults();
  EXPECT_EQ(first.threats, (std::vector<ThreatResult>{{"Threat", "C:\\Windows\\t.exe"}}));
  EXPECT_EQ(first.suspicious, std::vector<std::string>{"C:\\Windows\\s.exe"});
  state.WithdrawThreat(0);
  state.WithdrawSuspicious(0);
  EXPECT_FALSE(state.SuspiciousFound("C:\\Windows\\s.exe"));
  const NewResults second = session.TakeNewResults();
  EXPECT_TRUE(second.threats.empty());
  EXPECT_EQ(second.suspicious, std::vector<std::string>{"C:\\Windows\\s.exe"});
  EXPECT_TRUE(state.SuspiciousFound("C:\\Windows\\s.exe"));
  EXPECT_FALSE(state.ThreatFound("C:\\Windows\\t.exe"));
  const NewResults third = session.TakeNewResults();
  EXPECT_TRUE(third.threats.empty() && third.suspicious.empty());
}

}  // namespace
}  // namespace pexa::scanner
