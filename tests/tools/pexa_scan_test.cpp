/*
 * Runs the built scanner as a separate process against a made-up Windows drive and checks its exit
 * status, its two output streams and the files it leaves behind. The fixture lays out the drive
 * and the list sources; a test may change these, then calls BuildDatabase, then may damage the
 * program directory, and then scans. Status 0 means nothing was found and 1 means there were
 * findings. Status 2 means the run was refused or something it needed failed, and it outranks 1
 * even when findings were printed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "common/file_digest.h"
#include "platform/mount_table.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

// The drive holds a file on the threat list, one on the suspicious list, one named by the
// known-file list and one on no list, so a finding in the output can be traced to the list that
// caused it.
class PexaScanTest : public test::ScanCliTest {
 protected:
  // Only the list sources are written here. A test that replaces one, as with a second threat, has
  // to do so before its own BuildDatabase call.
  PexaScanTest() {
    test::MakeFolders(drive_,
                      {"Windows/System32/drivers", "Users/Demo/AppData/Roaming", "Program Files/Tools"});
    threat_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    suspicious_ = Put("Windows/odd.dll", "MZ a made-up suspicious file");
    Put("Windows/System32/drivers/known.sys", "not even an executable");
    Put("Program Files/Tools/tool.exe", "MZ a clean tool");
    // The digest is taken from the file just written, so matching goes by content: the same bytes
    // under another name are the same threat.
    Source("threats.txt", common::FileDigest(threat_) + ",Trojan.Made.Up\n");
    Source("suspicious.txt", common::FileDigest(suspicious_) + "\n");
    // This entry names a path and carries no digest. The file there is reported by the known-file
    // check, not by the threat or suspicious digests.
    Source("known-files.txt", "S,drivers\\known.sys\n");
  }

  // Kept so that tests can take the digest again or copy the bytes into a file with another name.
  fs::path threat_;
  fs::path suspicious_;
};

TEST_F(PexaScanTest, QuickScanPrintsThreatsThenSuspiciousFiles) {
  BuildDatabase();
  const Run run = Scan("A");
  EXPECT_EQ(run.status, 1) << run.err;
  // The whole text is compared, which fixes the order too: threats, then suspicious files, with
  // the known-file finding last. Paths are printed with doubled backslashes, hence four in the
  // literal. The file tool.exe is on no list and must not appear.
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\odd.dll\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n");
  // A quick scan writes the target it chose into the list file, with single backslashes and a CR
  // LF line end.
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\r\n");
  for (const char* phase :
       {"You have selected Quick Scan\n", "File Scanner...\n", "100% done--File Scanner.\n",
        "Known Files Scanner...\n", "100% done--Known Files Scanner.\n", "Scan complete.\n"}) {
    // Progress belongs on standard error; the exact comparison above would fail if it leaked into
    // the findings.
    EXPECT_NE(run.err.find(phase), std::string::npos) << phase << "\n" << run.err;
  }
}

// Installed system-wide, the scanner reads the installation and writes only into the user's own
// program directory.
TEST_F(PexaScanTest, InstalledSystemWideItWritesIntoTheUsersFolder) {
  BuildDatabase();
  const fs::path installation = program_;
  // The program is started from this copy without --program-dir, so it has to find the
  // installation and the marker file from where it lies itself.
  fs::copy_file(kBuildProgramDir / "pexa-scan", installation / "pexa-scan");
  test::WriteFile(installation / "system-wide", "");
  const fs::path user = dir_ / "xdg" / "pexa-vazazaruzir";
  const auto err = dir_ / "stderr.txt";
  const auto result =
      test::RunCommand("env PEXA_WINUSER=Demo PEXA_DOSDEVICES=" + Quote(installation / "dosdevices") +
                       " XDG_DATA_HOME=" + Quote(dir_ / "xdg") + " " + Quote(installation / "pexa-scan") +
                       " a 2>" + Quote(err));
  EXPECT_EQ(result.status, 1) << test::ReadFile(err);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.output.rfind("THREAT\tTrojan.Made.Up\t", 0), 0u) << result.output;
  EXPECT_EQ(test::ReadFile(user / "path.ls"), "C:\\Windows\r\n");
  EXPECT_FALSE(fs::exists(installation / "path.ls"));
  // The user's folder gets a link to the installation's settings, not a copy, so a change to the
  // installation's file is seen through it.
  EXPECT_EQ(fs::read_symlink(user / "vendor.ini"), installation / "vendor.ini");
}

TEST_F(PexaScanTest, RunAsRootItRefusesAProgramDirectoryOthersCanWrite) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a program run as root checks its program directory";
  }
  BuildDatabase();
  // Mode 0777 lets group and others write the folder, which is what the check must object to.
  fs::permissions(program_, fs::perms::all);
  const Run run = Scan("A");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Comparing all of standard error also shows that no scan phase was announced before the
  // refusal.
  EXPECT_EQ(run.err,
            "pexa-scan: Run as root, the programs refuse the folder " + program_.string() +
                ": a user other than root can write it. Use one that only root can change (root's own "
                "home, not another user's XDG_DATA_HOME).\n");
  // A quick scan would have written this list, so its absence shows that the refusal came first.
  EXPECT_FALSE(fs::exists(program_ / "path.ls"));
}

TEST_F(PexaScanTest, TargetsAreScannedAsACustomScan) {
  BuildDatabase();
  const auto digests = dir_ / "digests.txt";
  // A decoy: if the run used this list, it would find evil.exe and exit with 1 instead of 0.
  test::WriteFile(program_ / "path.ls", "C:\\Windows\r\n");
  // The two targets also cover a trailing backslash and a path in lower case.
  const Run run = Scan("--speed normal --digests " + test::ShellQuote(digests.string()) +
                       " --target 'C:\\Program Files\\' --target 'c:\\users'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Named targets are the run's own: the installation's target list is neither read nor written.
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\Windows\r\n");
  EXPECT_NE(run.err.find("You have selected Custom Scan"), std::string::npos);
  // Neither target is a system folder, so the known-file phase is left out.
  EXPECT_EQ(run.err.find("Known Files Scanner..."), std::string::npos);
  // The exact match means tool.exe was the one file digested; its digest is written although the
  // file is on no list.
  EXPECT_EQ(test::ReadFile(digests), common::FileDigest(drive_ / "Program Files/Tools/tool.exe") + "\r\n");
}

TEST_F(PexaScanTest, UnusableTargetsAreRefusedBeforeAnythingIsScanned) {
  BuildDatabase();
  // The arguments are shell text with their own quoting. In the last one printf turns the doubled
  // backslashes into single ones and \n into a real line end, and the double quotes keep the
  // result one argument.
  const struct {
    const char* arg;
    const char* reason;
  } cases[] = {
      {"'C:\\Nowhere'", "it does not exist"},
      {"'Q:\\Windows'", "it is on no mapped drive"},
      {"'Windows'", "it is on no mapped drive"},
      {"''", "the folder name is empty"},
      {"'C:\\Windows\\odd.dll'", "it is not a folder"},
      {"\"$(printf 'C:\\\\Windows\\nC:\\\\Program Files')\"", "the folder name holds a control character"},
  };
  for (const auto& c : cases) {
    // A usable target comes first, so the case shows that one bad target stops the whole run
    // instead of being skipped.
    const Run run = Scan("--target 'C:\\Program Files' --target " + std::string(c.arg));
    EXPECT_EQ(run.status, 2) << c.arg;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arg << "\n" << run.err;
    EXPECT_EQ(run.err.find("File Scanner..."), std::string::npos) << c.arg;
    EXPECT_EQ(run.out, "") << c.arg;
  }
}

TEST_F(PexaScanTest, RunsAtTheSameTimeEachScanTheirOwnTargets) {
  // A second threat outside the Windows folder gives the two targets different findings, so a run
  // that picked up another run's target would show it.
  const fs::path other = Put("Program Files/Tools/bad.exe", "MZ another made-up threat");
  Source("threats.txt",
         common::FileDigest(threat_) + ",Trojan.Made.Up\n" + common::FileDigest(other) + ",Trojan.Other\n");
  BuildDatabase();
  constexpr int kRuns = 12;
  std::string script;
  for (int i = 0; i < kRuns; ++i) {
    const char* target = i % 2 == 0 ? "C:\\Windows\\System32" : "C:\\Program Files";
    // Unsetting the variable keeps an inherited drive map out of these runs. The trailing & puts
    // each scan in the background, so all twelve share one program directory at once.
    script += "env -u PEXA_DOSDEVICES " + Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " +
              Quote(program_) + " --target '" + target + "' >" + Quote(dir_ / ("out" + std::to_string(i))) +
              " 2>/dev/null & ";
  }
  // A bare wait returns 0 whatever the scans exited with, so this shows only that the script ran.
  // The results are judged by the output files below.
  ASSERT_EQ(test::RunCommand(script + "wait").status, 0);
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(test::ReadFile(dir_ / ("out" + std::to_string(i))),
              i % 2 == 0 ? "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
                           "SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n"
                         : "THREAT\tTrojan.Other\tC:\\\\Program Files\\\\Tools\\\\bad.exe\n")
        << "run " << i;
  }
}

TEST_F(PexaScanTest, CustomModeUsesTheTargetListAsItStands) {
  BuildDatabase();
  // The list names System32 alone, so odd.dll, which lies one level up in C:\\Windows, must be
  // absent from the findings.
  test::WriteFile(program_ / "path.ls", "C:\\Windows\\System32\r\n");
  const Run run = Scan("b");
  EXPECT_EQ(run.status, 1) << run.err;
  // The System folder is a system target too, so the known files are checked.
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n");

  fs::remove(program_ / "path.ls");
  // The mode letter is given in the other case than above; both are accepted.
  const Run missing = Scan("B");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("Cannot open file \"" + (program_ / "path.ls").string() + "\""),
            std::string::npos)
      << missing.err;
  // The closing message is printed although the target list could not be opened, so it is no sign
  // of success; the exit status is.
  EXPECT_NE(missing.err.find("Scan complete."), std::string::npos);
}

TEST_F(PexaScanTest, FullScanListsTheFixedDrives) {
  // A full scan lists fixed drives, so drive C: has to lie on one for the expected list to hold.
  if (platform::DriveTypeOfFolder(drive_) != platform::DriveType::Fixed) {
    GTEST_SKIP() << "the temporary folder is not on a fixed disk here";
  }
  BuildDatabase();
  const Run run = Scan("c");
  // The whole drive is written as C: with no trailing backslash.
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\n");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("You have selected Full Scan"), std::string::npos);
  EXPECT_NE(run.out.find("SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n"),
            std::string::npos)
      << run.out;
}

TEST_F(PexaScanTest, AnIncompleteDatabaseIsReportedAndTheScanStillRuns) {
  BuildDatabase();
  // Removed after the build, so the scanner meets a database that lacks one file.
  fs::remove(program_ / "lib10.dat");
  const Run run = Scan("a");
  // Threats are found as well, yet the failed loading decides the status.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Cannot open file \"" + (program_ / "lib10.dat").string() +
                         "\". No such file or directory"),
            std::string::npos)
      << run.err;
  // The key lists and the first known-file list were read before the file that stopped the loading.
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\odd.dll\n"
            "SUSPICIOUS\tC:\\\\Windows\\\\System32\\\\drivers\\\\known.sys\n");
}

// A threat list that cannot be unpacked would otherwise make an infected machine look clean.
TEST_F(PexaScanTest, APackedListThatCannotBeUnpackedFailsTheScan) {
  const struct {
    const char* how;
    // The lambdas work on the fixture's files when called in the loop, after the database has been
    // built, not when the table is set up.
    std::function<void()> damage;
    const char* reason;
  } cases[] = {
      {"damaged", [&] { test::WriteFile(program_ / "data" / "lib71.dat", "PK but no archive"); },
       "The packed list cannot be unpacked: "},
      {"missing", [&] { fs::remove(program_ / "data" / "lib71.dat"); }, "No such file or directory"},
      {"wrong password",
       [&] {
         std::string ini = test::ReadFile(program_ / "vendor.ini");
         // The search for the key starts at the section header, because another section may hold a
         // key of the same name.
         const std::size_t at = ini.find("Password=", ini.find("[Database]"));
         // "Password=" has 9 characters, so the text lands in front of the value: Password=x
         // becomes Password=wrongx.
         ini.insert(at + 9, "wrong");
         test::WriteFile(program_ / "vendor.ini", ini);
       },
       "The packed list cannot be unpacked: "},
  };
  for (const auto& c : cases) {
    // Undoes a change an earlier case made to the settings. As the case that edits them is last,
    // this matters once cases are added or reordered.
    fs::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini",
                  fs::copy_options::overwrite_existing);
    BuildDatabase();
    c.damage();
    const Run run = Scan("a");
    EXPECT_EQ(run.status, 2) << c.how;
    EXPECT_NE(
        run.err.find("Cannot open file \"" + (program_ / "data" / "lib71.dat").string() + "\". " + c.reason),
        std::string::npos)
        << c.how << "\n"
        << run.err;
    // The threat file is still on the drive, but without its list it cannot be named; status 2 is
    // what tells this from a run that found nothing.
    EXPECT_EQ(run.out.find("THREAT"), std::string::npos) << c.how;
  }
}

// With a key twice, only one value would be read: a wrong codec key or password drops every threat.
TEST_F(PexaScanTest, AKeyTwiceInVendorIniRefusesToStart) {
  BuildDatabase();
  std::string ini = test::ReadFile(program_ / "vendor.ini");
  // "[Codec]" has 7 characters, so the new line goes right below the header. It is in lower case,
  // and the message still counts it as EntryKey, so case does not tell keys apart.
  ini.insert(ini.find("[Codec]") + 7, "\nentrykey=1");
  test::WriteFile(program_ / "vendor.ini", ini);
  const Run run = Scan("a");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find((program_ / "vendor.ini").string() + ": [Codec] EntryKey is set more than once"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(PexaScanTest, NamesWithTabsOrLineEndsCannotSplitOrForgeLines) {
  // The name holds a real line end and tabs, and the content is the threat's, so the file is
  // certain to be reported. Printed raw, it would add a THREAT line of its own.
  Put("Windows/System32/x\nTHREAT\tForged.Name\tC:.exe", test::ReadFile(threat_));
  Put("Windows/odd\t.dll", test::ReadFile(suspicious_));
  BuildDatabase();
  const Run run = Scan("a");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find(
                "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\x\\nTHREAT\\tForged.Name\\tC:.exe\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("SUSPICIOUS\tC:\\\\Windows\\\\odd\\t.dll\n"), std::string::npos) << run.out;
  // Every line is one finding with its own number of fields.
  std::size_t lines = 0;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line); ++lines) {
    // A threat line has three fields, so two tabs; a suspicious line has two fields, so one tab.
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    EXPECT_TRUE((line.starts_with("THREAT\t") && tabs == 2) ||
                (line.starts_with("SUSPICIOUS\t") && tabs == 1))
        << line;
  }
  // Two threats (evil.exe and the forged name) and three suspicious files (odd.dll, its copy with
  // a tab, and known.sys).
  EXPECT_EQ(lines, 5u) << run.out;
}

TEST_F(PexaScanTest, AQuickScanWithoutAWindowsFolderSaysSoAndFails) {
  BuildDatabase();
  // The drive stays mapped and keeps its files; only the folder a quick scan looks for is gone.
  fs::rename(drive_ / "Windows", drive_ / "Old");
  const Run run = Scan("a");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("No Windows folder was found on any mapped drive"), std::string::npos) << run.err;
  // Unlike a missing target list in custom mode, this failure ends the run without the closing
  // message.
  EXPECT_EQ(run.err.find("Scan complete."), std::string::npos) << run.err;
}

TEST_F(PexaScanTest, WrongCommandLinesGiveTheUsage) {
  // The cases cover no mode, two modes, a target together with a mode, a bad speed, an unknown
  // option, a missing value, a drive without "=", a drive with a relative folder, and --drives
  // combined with something else.
  for (const char* args : {"", "a b", "--target C:\\x a", "--speed fast a", "--bogus a", "--digests",
                           "--drive C:/mnt a", "--drive C=relative a", "--drives a", "--drives --remove"}) {
    const Run run = Scan(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find("usage: pexa-scan"), std::string::npos) << args;
  }
  // The command line is now correct, so the failure must name the missing settings file instead of
  // giving the usage.
  fs::remove(program_ / "vendor.ini");
  const Run run = Scan("a");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("vendor.ini is missing"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pexa
