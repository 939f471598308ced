#include "scanner/engine/scan_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/target_lists.h"
#include "common/text_file.h"
#include "tests/engine/engine_fixture.h"

namespace pexa::scanner {
namespace {

class ScanSessionTest : public EngineFixture {
 protected:
  ScanSessionTest() { std::filesystem::create_directories(program_); }

  // The events drained until the run's end, as an owner's loop takes them; empty when it never ends.
  std::vector<JobEvent> DrainToTheEnd(ScanSession& session) {
    std::vector<JobEvent> taken;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      for (JobEvent& event : session.DrainBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) {
        taken.push_back(std::move(event));
        if (taken.back().kind == JobEvent::Kind::Phase && IsEnd(taken.back().phase)) {
          return taken;
        }
      }
    }
    return {};
  }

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
  ScanSession session({.databases = databases_,
                       .folders = folders_,
                       .keys = keys_,
                       .drives = drives_,
                       .programDir = program_,
                       .endPause = std::chrono::milliseconds(0)});
  session.State().speed = ScanSpeed::Lower;
  session.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session.State().speed = ScanSpeed::HighSpeed;
  session.Start();

  const std::vector<JobEvent> events = DrainToTheEnd(session);
  ASSERT_FALSE(events.empty()) << "the run never ended";
  std::vector<std::string> shown;
  for (const JobEvent& event : events) {
    shown.push_back(event.kind == JobEvent::Kind::Log ? event.line
                    : event.phase == JobPhase::Started ? "<Started>"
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

}  // namespace
}  // namespace pexa::scanner
