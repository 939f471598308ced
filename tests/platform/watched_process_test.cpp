// A program started beside us with its output on files: how it ended, read without waiting or by
// waiting, and one still running ended when asked, or when its watcher goes.

#include "platform/watched_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

TEST(WatchedProcess, OutputGoesToItsFilesAndItsEndIsTold) {
  test::TempDir dir;
  struct Case {
    std::string script;
    std::optional<int> exitStatus;
    int signal;
  };
  const std::vector<Case> cases = {
      {"echo out; echo err >&2; exit 0", 0, 0},
      {"echo out; echo err >&2; exit 3", 3, 0},
      {"echo out; echo err >&2; kill -TERM $$", std::nullopt, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string failure;
    auto process = WatchedProcess::Start("/bin/sh", {"-c", c.script}, dir / "out", dir / "err", failure);
    ASSERT_TRUE(process.has_value()) << failure;
    const ProcessEnd end = process->Wait();
    EXPECT_EQ(end.exitStatus, c.exitStatus);
    EXPECT_EQ(end.signal, c.signal);
    // Collected once, told again.
    ASSERT_TRUE(process->Ended().has_value());
    EXPECT_EQ(process->Ended()->exitStatus, c.exitStatus);
    EXPECT_EQ(test::ReadFile(dir / "out"), "out\n");
    EXPECT_EQ(test::ReadFile(dir / "err"), "err\n");
  }
}

TEST(WatchedProcess, ARunningProgramIsEndedWhenAskedOrWhenItsWatcherGoes) {
  test::TempDir dir;
  std::string failure;
  auto asked = WatchedProcess::Start("/bin/sh", {"-c", "echo started; exec sleep 600"}, dir / "out",
                                     dir / "err", failure);
  ASSERT_TRUE(asked.has_value()) << failure;
  EXPECT_FALSE(asked->Ended().has_value());
  asked->Terminate();
  EXPECT_EQ(asked->Wait().signal, SIGTERM);

  int pid = 0;
  {
    auto left = WatchedProcess::Start("/bin/sh", {"-c", "echo $$; exec sleep 600"}, dir / "pid", dir / "err",
                                      failure);
    ASSERT_TRUE(left.has_value()) << failure;
    // Its id, once it has written it.
    while (test::ReadFile(dir / "pid").find('\n') == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = std::stoi(test::ReadFile(dir / "pid"));
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Ended and collected: no process of that id is left.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(WatchedProcess, WhatCannotBeStartedSaysWhy) {
  test::TempDir dir;
  std::string failure;
  EXPECT_FALSE(WatchedProcess::Start(dir / "missing", {}, dir / "out", dir / "err", failure).has_value());
  EXPECT_NE(failure.find("missing"), std::string::npos) << failure;
  failure.clear();
  EXPECT_FALSE(
      WatchedProcess::Start("/bin/true", {}, dir / "no folder" / "out", dir / "err", failure).has_value());
  EXPECT_NE(failure.find("no folder"), std::string::npos) << failure;
}

}  // namespace
}  // namespace pexa::platform
