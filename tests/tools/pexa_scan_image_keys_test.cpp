// pexa-scan --image with BitLocker: the key options (a recovery password file, a password file, a
// .BEK startup key), the key asked for on a terminal without echo, a wrong key or none leaving the
// partition named and the scan not clean, and no key ever in what the run prints or writes. Also the
// image's drive map (--drives), the refusal of --remove before anything is opened, and the options that
// cannot go together.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "common/file_digest.h"
#include "tests/support/windows_disk_image.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using test::ImageFormat;

// What a threat line looks like on standard output: fields parted by tabs, and the path with each
// backslash doubled. The C++ literal doubles them once more, so four here are two in the output
// and one in the Windows path.
constexpr const char* kLockedThreat = "THREAT\tTrojan.Locked\tF:\\\\Secret\\\\payload.exe\n";
// Only the start of the message. The drive map adds " (no key given)" after it, so searches for
// this text match with or without a reason behind it.
constexpr const char* kNotUnlocked = "encrypted by BitLocker: not unlocked";

// A Windows GPT disk with a BitLocker data partition (F:) holding a threat.
const test::CachedDisk& DiskWithBitLocker() {
  // Built on the first call and shared by the later ones in the same process, so a test must not
  // change the image it gets from here.
  static const test::CachedDisk disk("pexa-scan-image-keys", [] {
    test::DiskLayout layout =
        test::WindowsGptLayout({{"Windows\\System32\\notepad.exe", "MZ a clean notepad"}});
    // Appended last, the partition becomes number 5 and takes the letter F:. The prompt text, the
    // drive map and kLockedThreat below all depend on that place in the layout.
    layout.partitions.push_back({test::PartitionRole::kBasicData,
                                 test::FileSystemKind::kNtfs,
                                 100,
                                 "Locked",
                                 {{"Secret\\payload.exe", "MZ the threat behind BitLocker"}},
                                 "bitlk-aes-xts-128"});
    return layout;
  }());
  return disk;
}

// Gives each test a database that knows one threat, the payload inside the BitLocker partition,
// together with the image and that volume's keys. A scan can therefore report Trojan.Locked only
// if it has read through the encryption, and a run that leaves the partition locked finds no
// threat.
class PexaScanImageKeysTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so image_ and keys_ stay empty and the test's body does
    // not run.
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    // These bytes must equal those of Secret\payload.exe in the layout: the threat is known by its
    // digest alone, and one differing byte would leave it unfound even in an unlocked volume.
    test::WriteFile(dir_ / "digested", "MZ the threat behind BitLocker");
    Source("threats.txt", common::FileDigest(dir_ / "digested") + ",Trojan.Locked\n");
    BuildDatabase();
    image_ = DiskWithBitLocker().Image(ImageFormat::kQcow2);
    // The name must be the one given to the locked partition in DiskWithBitLocker, or the keys
    // would belong to another volume.
    keys_ = test::BitLockerArchiveKeys(DiskWithBitLocker().Folder(), "bitlk-aes-xts-128");
  }

  // Writes the text exactly as given. Line endings are the caller's, so that a test can choose
  // what follows the key in its file.
  fs::path KeyFile(const std::string& name, const std::string& text) {
    test::WriteFile(dir_ / name, text);
    return dir_ / name;
  }

  // The run's output, its errors and its report, where no secret of the volume may appear.
  void ExpectNoSecretIn(const Run& run, const fs::path& report) {
    // The third entry is the start of the recovery password: two groups of six digits and the
    // hyphen between them, 6 + 1 + 6 = 13 characters. It catches a password printed in part or cut
    // short. An empty secret would be found at position 0 and fail the check.
    for (const std::string& secret :
         {keys_.password, keys_.recoveryPassword, keys_.recoveryPassword.substr(0, 13)}) {
      EXPECT_EQ(run.out.find(secret), std::string::npos);
      EXPECT_EQ(run.err.find(secret), std::string::npos);
      if (fs::exists(report)) {
        EXPECT_EQ(test::ReadFile(report).find(secret), std::string::npos);
      }
    }
  }

  fs::path image_;
  test::BitLockerKeys keys_;
};

TEST_F(PexaScanImageKeysTest, EachKeyOptionUnlocksThePartition) {
  // The two files end their line differently, CR LF and LF. The volume opens only if the line
  // ending is not taken as part of the key.
  const struct {
    const char* option;
    std::string file;
  } cases[] = {
      {"--recovery-key-file", KeyFile("recovery.txt", keys_.recoveryPassword + "\r\n").string()},
      {"--password-file", KeyFile("password.txt", keys_.password + "\n").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const fs::path report = dir_ / "report.jsonl";
    // Without this the second case could search the report left by the first.
    fs::remove(report);
    // The target is the encrypted partition alone, so the threat must come from there. Standard
    // input is no terminal, so the key can come only from the file.
    const Run run = Scan("--image " + Quote(image_) + " " + c.option + " " + Quote(c.file) + " --report " +
                         Quote(report) + " --target 'F:\\' </dev/null");
    // Status 1 means threats were found; a partition left locked gives 2 instead, as the wrong-key
    // test shows.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find(kLockedThreat), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find(kNotUnlocked), std::string::npos) << run.err;
    ExpectNoSecretIn(run, report);
  }
}

TEST_F(PexaScanImageKeysTest, TheStartupKeyUnlocksABareVolume) {
  // A volume with no partition table around it. Its file system takes C:, so the threat's path
  // starts there and not at F:. The payload has the bytes digested in SetUp, while the key is this
  // volume's own, not one from keys_.
  const test::BitLockerVolume volume =
      test::MakeBitLockerVolume(dir_ / "volume", "bitlk-aes-xts-128-startup-key",
                                {{"Windows\\System32\\notepad.exe", "MZ a clean notepad"},
                                 {"Users\\Demo\\payload.exe", "MZ the threat behind BitLocker"}});
  const Run run = Scan("--image " + Quote(volume.volume) + " --startup-key " + Quote(volume.keys.startupKey) +
                       " c </dev/null");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("THREAT\tTrojan.Locked\tC:\\\\Users\\\\Demo\\\\payload.exe\n"), std::string::npos)
      << run.out << run.err;
}

TEST_F(PexaScanImageKeysTest, AWrongKeyOrNoneLeavesThePartitionNamedAndTheScanNotClean) {
  // The wrong password contains the right one, so ExpectNoSecretIn would also notice it being
  // printed.
  const std::string wrong = "wrong-" + keys_.password;
  const fs::path wrongFile = KeyFile("wrong.txt", wrong);
  const fs::path report = dir_ / "report.jsonl";
  for (const std::string& keyOption : {"--password-file " + Quote(wrongFile), std::string()}) {
    SCOPED_TRACE(keyOption.empty() ? "no key" : "a wrong password");
    fs::remove(report);
    const Run run =
        Scan("--image " + Quote(image_) + " " + keyOption + " --report " + Quote(report) + " c </dev/null");
    // The other partitions hold nothing the database knows, so 2 here comes from the partition
    // that was not scanned, not from a threat.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out.find("Trojan.Locked"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(kNotUnlocked), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Recovery password or password"), std::string::npos) << "asked without a terminal";
    EXPECT_NE(test::ReadFile(report).find(kNotUnlocked), std::string::npos);
    EXPECT_EQ(run.err.find(wrong), std::string::npos);
    EXPECT_EQ(test::ReadFile(report).find(wrong), std::string::npos);
    ExpectNoSecretIn(run, report);
  }
  // A file that holds no recovery password ends the run before the image is opened, naming the file only.
  const Run bad = Scan("--image " + Quote(image_) + " --recovery-key-file " + Quote(wrongFile) + " c");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("wrong.txt: holds no BitLocker recovery password"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find(wrong), std::string::npos) << bad.err;
}

// pexa-scan with a terminal on standard input: what the terminal shows, and the exit status.
struct TerminalRun {
  // Stays -1 if the fork fails, and is set to -1 if a signal ended the child, so neither can pass
  // for an exit status of the scan.
  int status = -1;
  std::string screen;
};

// Runs the command in a child whose standard input, output and errors are a new pseudo-terminal,
// and works the other end as the user would: it gathers what appears, answers the key prompt with
// the typed line, and takes the exit status once the terminal closes.
TerminalRun ScanOnTerminal(const std::string& command, const std::string& typed) {
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  // The child must never return into the test program: if the shell cannot be started it leaves
  // through _exit, with the shell's own status for a command not found.
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TerminalRun run;
  if (child < 0) {
    return run;
  }
  bool sent = false;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) {
      break;  // the child hangs: the test fails on what it showed
    }
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // the child closed the terminal
    }
    run.screen.append(buffer, static_cast<std::size_t>(got));
    // The whole screen is searched, not the last buffer, because the prompt may arrive split over
    // several reads. It stays on the screen afterwards, so the flag keeps the line from being
    // typed again at each later read.
    if (!sent && run.screen.find("(nothing to leave it locked): ") != std::string::npos) {
      // Typed once the echo is off, as a user would after the prompt.
      const std::string line = typed + "\n";
      sent = ::write(master, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(PexaScanImageKeysTest, OnATerminalTheKeyIsAskedForAndNotEchoed) {
  // Standard input is not redirected here, unlike in the other tests: it has to remain the
  // terminal for the key to be asked for.
  const std::string command = "env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo " +
                              Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " + Quote(program_) +
                              " --image " + Quote(image_) + " c 2>&1";
  for (const std::string& typed : {keys_.password, keys_.recoveryPassword}) {
    SCOPED_TRACE(typed == keys_.password ? "password" : "recovery password");
    const TerminalRun run = ScanOnTerminal(command, typed);
    EXPECT_NE(run.screen.find("partition 5 of"), std::string::npos) << run.screen;
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.screen.find("Trojan.Locked"), std::string::npos) << run.screen;
    // The terminal shows typed characters while its echo is on, so this fails both if the echo was
    // left on and if the program prints the key itself.
    EXPECT_EQ(run.screen.find(typed), std::string::npos) << "echoed: " << run.screen;
  }
  // An empty line leaves it locked.
  const TerminalRun declined = ScanOnTerminal(command, "");
  // Declining ends like a run with no key: the partition is named and the scan is not clean.
  EXPECT_EQ(declined.status, 2) << declined.screen;
  EXPECT_NE(declined.screen.find(kNotUnlocked), std::string::npos) << declined.screen;
}

TEST_F(PexaScanImageKeysTest, DrivesPrintsTheImagesDriveMap) {
  const fs::path recovery = KeyFile("recovery.txt", keys_.recoveryPassword);
  const auto partitions = DiskWithBitLocker().Partitions();
  // Guards the lookup in the lambda below, which turns the partition number, counted from 1, into
  // an index counted from 0: partition 5 reads partitions[4].
  ASSERT_EQ(partitions.size(), 5u);
  const auto line = [&](const std::string& letter, int index, const std::string& fileSystem,
                        const std::string& state) {
    return letter + "\tpartition " + std::to_string(index) + "\t" + fileSystem + "\t" +
           std::to_string(partitions[static_cast<std::size_t>(index) - 1].size) + "\t" + state + "\n";
  };
  // Letters do not follow partition order: the Windows partition, third on the disk, has C:, the
  // FAT32 one before it D:, and the partition without a readable file system a dash.
  const std::string common = line("D:", 1, "FAT32", "readable") +
                             line("-", 2, "-", "no file system it can read (NTFS, FAT, exFAT)") +
                             line("C:", 3, "NTFS", "readable") + line("E:", 4, "NTFS", "readable");

  const Run locked = Scan("--image " + Quote(image_) + " --drives </dev/null");
  EXPECT_EQ(locked.status, 0) << locked.err;
  // The locked partition already holds F:, so unlocking it moves no other letter; only its file
  // system and state change. The whole output is compared, so an extra or missing line fails too.
  // Status 0 shows that a locked partition is no failure when only the map is asked for.
  EXPECT_EQ(locked.out, common + line("F:", 5, "BitLocker", std::string(kNotUnlocked) + " (no key given)"));

  const Run unlocked =
      Scan("--image " + Quote(image_) + " --recovery-key-file " + Quote(recovery) + " --drives");
  EXPECT_EQ(unlocked.status, 0) << unlocked.err;
  EXPECT_EQ(unlocked.out, common + line("F:", 5, "BitLocker NTFS", "readable"));
}

TEST_F(PexaScanImageKeysTest, RemoveIsRefusedBeforeAnythingIsOpened) {
  // Taken before the run, to show afterwards that the image was not written to.
  const auto before = fs::last_write_time(image_);
  const fs::path report = dir_ / "report.jsonl";
  const Run run = Scan("--image " + Quote(image_) + " --remove --report " + Quote(report) + " c");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pexa-scan: a disk image is scanned read-only"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("You have selected"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // The refusal still reaches the report, so whoever reads only that file learns the reason.
  EXPECT_NE(test::ReadFile(report).find("a disk image is scanned read-only"), std::string::npos);
  EXPECT_EQ(fs::last_write_time(image_), before);
  // Not even opened: an image that is not there is refused the same way.
  const Run missing = Scan("--image " + Quote(dir_ / "no-such.img") + " --remove c");
  // Had the image been opened first, the answer would be about the missing file and not about
  // read-only scanning.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("a disk image is scanned read-only"), std::string::npos) << missing.err;
}

TEST_F(PexaScanImageKeysTest, OptionsThatDoNotGoTogetherAreUsageErrors) {
  const std::string image = Quote(image_);
  const std::string key = Quote(KeyFile("recovery.txt", keys_.recoveryPassword));
  // The image and the key file exist and the key is right, so only the combination can be at
  // fault: an option given twice, a key without an image, a drive or a mount beside an image, or
  // the drive map together with a scan mode.
  const std::vector<std::string> usages = {
      "--image " + image + " --image " + image + " c",
      "--recovery-key-file " + key + " c",
      "--password-file " + key + " --drives",
      "--image " + image + " --recovery-key-file " + key + " --recovery-key-file " + key + " c",
      "--image " + image + " --drive C=/tmp c",
      "--image " + image + " --mount --drives",
      "--image " + image + " --drives c",
  };
  for (const std::string& args : usages) {
    SCOPED_TRACE(args);
    const Run run = Scan(args);
    EXPECT_EQ(run.status, 2);
    // Status 2 also stands for an incomplete scan, so the usage text is what tells a rejected
    // command line apart.
    EXPECT_NE(run.err.find("usage: pexa-scan"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace pexa
