// pexa-scan on file systems that fight back: files that are no files, list files that never end, a
// user who stops the scan, and a real folder of this machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_digest.h"
#include "common/text_file.h"
#include "platform/file_io.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

// Each test starts with one threat on drive C: and a source line that names it by its digest. No
// database exists yet: a test has to call BuildDatabase() before its first Scan().
class PexaScanWalkTest : public test::ScanCliTest {
 protected:
  PexaScanWalkTest() {
    threat_ = Put("Hostile/evil.exe", "MZ a made-up threat");
    Source("threats.txt", common::FileDigest(threat_) + ",Trojan.Made.Up\n");
  }

  fs::path threat_;
};

TEST_F(PexaScanWalkTest, FilesThatAreNoRegularFilesAreCountedNotWaitedOn) {
  BuildDatabase();
  const fs::path hostile = drive_ / "Hostile";
  // A blocking open of a FIFO for reading waits until a writer comes, and a read waits while the
  // writer stays silent. The two FIFOs cover one wait each.
  ASSERT_EQ(::mkfifo((hostile / "fifo.exe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((hostile / "fifo-with-writer.exe").c_str(), 0644), 0);
  // A writer that holds the FIFO open for the whole scan and never writes.
  const platform::UniqueFd writer(::open((hostile / "fifo-with-writer.exe").c_str(), O_RDWR | O_CLOEXEC));
  // On Linux O_RDWR opens a FIFO at once, where O_WRONLY would wait here for a reader.
  ASSERT_TRUE(writer.Valid());
  // Starts with the two FIFOs and grows by one for each device link really made, so it is 6 where
  // all four devices exist.
  int unreadable = 2;
  // A Wine prefix's "com1" and links to terminals and endless devices.
  for (const auto& [name, device] :
       {std::pair{"com1", "/dev/ttyS0"}, std::pair{"ptmx.exe", "/dev/ptmx"},
        std::pair{"pts.exe", "/dev/pts/ptmx"}, std::pair{"zero.exe", "/dev/zero"}}) {
    if (fs::exists(device)) {
      fs::create_symlink(device, hostile / name);
      ++unreadable;
    }
  }
  const fs::path list = dir_ / "unreadable.txt";
  const Run run = Scan("--unreadable " + Quote(list) + " --target 'C:\\Hostile'");
  EXPECT_EQ(run.status, 1) << run.err;
  // The scanner doubles each backslash it prints, and the C++ literal doubles them once more.
  EXPECT_EQ(run.out, "THREAT\tTrojan.Made.Up\tC:\\\\Hostile\\\\evil.exe\n");
  EXPECT_NE(run.err.find(std::to_string(unreadable) + " files and 0 folders could not be read\n"),
            std::string::npos)
      << run.err;
  // Each by its path, with its reason.
  const std::string listed = test::ReadFile(list);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), unreadable) << listed;
  EXPECT_NE(listed.find("C:\\\\Hostile\\\\fifo.exe\tnot a regular file\r\n"), std::string::npos) << listed;
  EXPECT_NE(run.err.find("Scan complete."), std::string::npos) << run.err;
}

TEST_F(PexaScanWalkTest, FoldersThatCannotBeListedAreCounted) {
  BuildDatabase();
  Put("Hostile/Locked/inside.exe", "MZ never seen");
  Put("Hostile/Open/seen.txt", "x");
  fs::permissions(drive_ / "Hostile/Locked", fs::perms::none);
  std::string launcher;
  if (::geteuid() == 0) {
    // Root lists every folder: the scan runs as nobody, who may use the program directory.
    for (const fs::path& folder : {dir_.Path(), drive_, drive_ / "Hostile", drive_ / "Hostile/Open"}) {
      // Mode 0755 lets nobody pass from the test's folder down to Hostile. Locked is not in the
      // list and keeps its empty mode, or there would be nothing to count.
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(program_, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(program_)) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  // The scanner creates this list itself, so as nobody it needs the program directory, which is
  // writable for everyone by now. The stderr.txt in dir_ is no problem: the shell opens it before
  // setpriv changes the user.
  const fs::path list = program_ / "unreadable.txt";
  const Run run = Scan("--unreadable " + Quote(list) + " --target 'C:\\Hostile'", launcher);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "THREAT\tTrojan.Made.Up\tC:\\\\Hostile\\\\evil.exe\n");
  EXPECT_NE(run.err.find("0 files and 1 folders could not be read\n"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadFile(list), "C:\\\\Hostile\\\\Locked\tpermission\r\n");
}

TEST_F(PexaScanWalkTest, ListFilesThatAreNoFilesOrTooLargeAreRefused) {
  BuildDatabase();
  const fs::path list = program_ / "path.ls";
  // The lambdas run later, in the loop, and make the list file by reference to `list`. A failed
  // ASSERT_EQ inside one leaves only that lambda, not the test.
  const struct {
    const char* kind;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0); },
       platform::SystemErrorText(platform::kNotRegularFile)},
      {"/dev/zero", [&] { fs::create_symlink("/dev/zero", list); },
       platform::SystemErrorText(platform::kNotRegularFile)},
      {"over the cap",
       [&] {
         test::WriteFile(list, "C:\\Hostile\r\n");
         fs::resize_file(list, common::kListFileSizeCap + 1);  // sparse: nothing is written
       },
       platform::SystemErrorText(EFBIG)},
  };
  for (const auto& c : cases) {
    // mkfifo and create_symlink fail on a name that exists, so the file of the previous case goes
    // first. For the link to /dev/zero this removes the link, not the device.
    fs::remove(list);
    c.make();
    const Run run = Scan("B");
    EXPECT_EQ(run.status, 2) << c.kind << "\n" << run.err;
    EXPECT_NE(run.err.find("Cannot open file \"" + list.string() + "\". " + c.reason), std::string::npos)
        << c.kind << "\n"
        << run.err;
  }
}

TEST_F(PexaScanWalkTest, ASignalEndsTheScanWithWhatWasFoundSoFar) {
  BuildDatabase();
  // 3000 files at 10 ms are about 30 seconds of work, so the signal, sent half a second into the
  // file pass, finds the scan still busy.
  for (int i = 0; i < 3000; ++i) {
    Put("Slow/file" + std::to_string(i) + ".txt", "x");  // 10 ms each at the lower speed
  }
  const auto err = dir_ / "stderr.txt";
  const struct {
    const char* signal;
    // The shell's convention of 128 plus the signal number: SIGINT is 2, SIGTERM is 15.
    int status;
  } cases[] = {{"INT", 130}, {"TERM", 143}};
  // The script polls standard error every 50 ms and also stops when the process is gone, so a
  // scanner that fails at its start cannot hang the test. A shell without job control starts
  // background commands with SIGINT ignored, so the INT case passes only if the scanner sets a
  // handler of its own.
  for (const auto& c : cases) {
    // The signal comes once the file pass runs; the first target, with the threat, is done by then.
    const std::string script = "env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo " +
                               Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " + Quote(program_) +
                               " --speed lower --target 'C:\\Hostile' --target 'C:\\Slow' 2>" + Quote(err) +
                               " & pid=$!; until grep -q 'File Scanner' " + Quote(err) +
                               " || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done; sleep 0.5; kill -" +
                               c.signal + " $pid; wait $pid; echo status $?";
    const auto result = test::RunCommand("sh -c " + test::ShellQuote(script));
    const std::string stderrText = test::ReadFile(err);
    EXPECT_EQ(result.output,
              "THREAT\tTrojan.Made.Up\tC:\\\\Hostile\\\\evil.exe\nstatus " + std::to_string(c.status) + "\n")
        << c.signal << "\n"
        << stderrText;
    EXPECT_NE(stderrText.find("Scan interrupted.\n"), std::string::npos) << stderrText;
    for (const char* claim : {"Scan complete.", "100% done"}) {
      EXPECT_EQ(stderrText.find(claim), std::string::npos) << c.signal << "\n" << stderrText;
    }
  }
}

TEST_F(PexaScanWalkTest, AWalkOfARealFolderOfThisMachineEnds) {
  BuildDatabase();
  // The fixture's drive map is replaced by one that adds U:. Only U: is scanned, so the threat on
  // C: stays out of the result and status 0 is expected.
  fs::remove_all(program_ / "dosdevices");
  test::MakeDosDevices(program_ / "dosdevices", {{'c', drive_}, {'u', "/usr/include"}});
  const Run run = Scan("--target 'U:\\'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Scan complete."), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pexa
