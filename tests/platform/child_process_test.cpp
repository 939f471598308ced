// Programs started from a descriptor: what runs is the file the descriptor was opened on, whatever has
// been put at its path since.

#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

void WriteProgram(const fs::path& file, const std::string& content) {
  test::WriteFile(file, content);
  fs::permissions(file, fs::perms::owner_all);
}

std::string Script(const fs::path& marker, const std::string& word) {
  return "#!/bin/sh\necho " + word + " > '" + marker.string() + "'\nexit 7\n";
}

// The program's folder is renamed away after the open and another, with another program of the same
// name, takes its place: the opened one runs, a script (which its interpreter reads through
// /dev/fd) as well as a binary.
TEST(ProgramFromDescriptor, RunsTheBytesOpenedNotWhatStandsAtThePathNow) {
  test::TempDir dir;
  const fs::path marker = dir / "marker";
  const struct {
    const char* what;
    std::string opened;  // empty: a copy of /bin/true
    std::optional<int> status;
    const char* mark;
  } cases[] = {
      {"script", Script(marker, "verified"), 7, "verified\n"},
      {"binary", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "setup");
    fs::remove_all(dir / "moved");
    fs::remove(marker);
    const fs::path program = dir / "setup" / "pexasetup.exe";
    fs::create_directories(program.parent_path());
    if (c.opened.empty()) {
      fs::copy_file("/bin/true", program);
    } else {
      WriteProgram(program, c.opened);
    }
    const UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    fs::rename(program.parent_path(), dir / "moved");
    fs::create_directories(program.parent_path());
    WriteProgram(program, Script(marker, "swapped"));

    EXPECT_EQ(RunProgramFrom(fd.Get(), program.string(), {}), c.status);
    EXPECT_EQ(fs::exists(marker) ? test::ReadFile(marker) : "", c.mark);
    // The descriptor is kept from other programs the caller starts.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST(ProgramFromDescriptor, AFileThatCannotBeRunIsNotStarted) {
  test::TempDir dir;
  test::WriteFile(dir / "data", "not a program");
  const UniqueFd fd(::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  EXPECT_EQ(RunProgramFrom(fd.Get(), "data", {}), std::nullopt);
  EXPECT_FALSE(StartDetachedFrom(fd.Get(), "data", {}));
  // By path, the failure says why (root refuses it before the exec, anyone else's exec fails).
  std::string failure;
  EXPECT_FALSE(StartDetached(dir / "data", {}, &failure));
  EXPECT_TRUE(failure.ends_with(": it is not an executable file.") ||
              failure == (dir / "data").string() + ": " + SystemErrorText(EACCES))
      << failure;
}

TEST(ProgramFromDescriptor, ADetachedStartRunsTheOpenedProgramWithItsArguments) {
  test::TempDir dir;
  const fs::path program = dir / "setup.sh";
  WriteProgram(program, "#!/bin/sh\necho \"$1\" > '" + (dir / "marker.part").string() + "'\nmv '" +
                            (dir / "marker.part").string() + "' '" + (dir / "marker").string() + "'\n");
  const UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());

  ASSERT_TRUE(StartDetachedFrom(fd.Get(), program.string(), {"argument"}));
  // Not waited for by the start: the mark is looked for until it appears (or the test's time runs out).
  while (!fs::exists(dir / "marker")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(test::ReadFile(dir / "marker"), "argument\n");
  // The program runs on as init's: no child of ours is left to collect, ended or not.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace pexa::platform

namespace pexa::platform {
namespace {

// Run as root, a program is run by path only when nobody else could have changed it: the second
// user's own script, or root's in the user's folder, is refused with the reason and never runs; root's
// own runs, through the descriptor its check opened (a script's interpreter reads it there).
TEST(ProgramRunByRoot, OnlyAProgramNobodyElseCouldChangeRuns) {
  std::string whyNot;
  const auto user = test::SecondUser::Make(whyNot);
  if (!user) {
    GTEST_SKIP() << "the cases need a second local user: " << whyNot;
  }
  test::TempDir dir;
  const struct {
    const char* what;
    const char* folder;
    bool usersFolder;
    bool usersProgram;
    const char* refused;  // the end of the reason; nothing when it runs
  } cases[] = {
      {"root's", "root", false, false, nullptr},
      {"the user's", "theirs", false, true, "is not started: a user other than root can write it: "},
      {"root's in the user's folder", "their-folder", true, false, "above it: it belongs to user "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path marker = dir / (std::string(c.folder) + ".ran");
    const fs::path program = dir / c.folder / "7zz";
    WriteProgram(program, "#!/bin/sh\necho ran >> '" + marker.string() + "'\nexit 7\n");
    if (c.usersProgram) {
      user->Own(program);
    }
    if (c.usersFolder) {
      user->Own(program.parent_path());
    }
    std::string failure;
    const std::optional<int> status = RunProgram(program, {}, "", {}, &failure);
    std::string detachedFailure;
    const bool detached = StartDetached(program, {}, &detachedFailure);
    if (c.refused == nullptr) {
      EXPECT_EQ(status, 7) << failure;
      EXPECT_TRUE(detached) << detachedFailure;
      // Not waited for by the detached start: looked for until its second mark appears.
      while (test::ReadFile(marker) != "ran\nran\n") {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      EXPECT_EQ(status, std::nullopt);
      EXPECT_FALSE(detached);
      EXPECT_FALSE(fs::exists(marker)) << "root ran it";
      for (const std::string& reason : {failure, detachedFailure}) {
        EXPECT_EQ(reason.rfind("the program " + program.string(), 0), 0u) << reason;
        EXPECT_NE(reason.find(c.refused), std::string::npos) << reason;
      }
    }
  }
}

// A program started to outlive us is init's child, not ours (no zombie waits for us to reap it), and
// holds none of our descriptors but the standard streams; a program that cannot start says so.
TEST(StartDetached, LeavesUsNoChildAndNoDescriptorAndTellsAFailedStart) {
  test::TempDir dir;
  const UniqueFd opened(::open("/dev/null", O_RDONLY));
  const UniqueFd leaked(::fcntl(opened.Get(), F_DUPFD, 200));  // no close-on-exec
  ASSERT_TRUE(leaked.Valid());
  const fs::path program = dir / "program.sh";
  const std::string mark = (dir / "mark").string();
  WriteProgram(program, "#!/bin/sh\n{ echo \"parent $PPID\"; ls /proc/$$/fd; } > '" + mark + ".part'\nmv '" +
                            mark + ".part' '" + mark + "'\n");

  ASSERT_TRUE(StartDetached(program, {}));
  while (!fs::exists(dir / "mark")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string seen = test::ReadFile(dir / "mark");
  // Built by appending: GCC at -O3 misreads a literal added before a temporary as an overlapping copy.
  std::string parentLine = "parent ";
  parentLine += std::to_string(::getpid());
  parentLine += '\n';
  std::string leakedLine = "\n";
  leakedLine += std::to_string(leaked.Get());
  leakedLine += '\n';
  EXPECT_EQ(seen.find(parentLine), std::string::npos) << seen;
  EXPECT_EQ(seen.find(leakedLine), std::string::npos) << seen;

  EXPECT_FALSE(StartDetached(dir / "missing", {}));
  test::WriteFile(dir / "data", "not a program");
  EXPECT_FALSE(StartDetached(dir / "data", {}));
}

}  // namespace
}  // namespace pexa::platform
