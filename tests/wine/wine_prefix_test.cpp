// pexa-scan over a real Wine prefix, made once for this test program by wineboot under Xvfb: the drive
// map of its dosdevices (c: -> ../drive_c, z: -> /, com1 -> /dev/ttyS0), the on-disk case of its
// folders, its profile folders linked into the Linux home, and Wine's own package files on Z:.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "common/file_digest.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

const fs::path kBuildProgramDir = PEXA_PROGRAM_DIR;
const fs::path kWinePackageFolder = "/usr/lib/x86_64-linux-gnu/wine";

std::string Quote(const fs::path& path) {
  return test::ShellQuote(path.string());
}

// Every regular file below a folder (links not followed), as "relative path<TAB>size" lines.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
      lines.insert(fs::relative(it->path(), root).string() + "\t" + std::to_string(it->file_size(ec)));
    }
  }
  return lines;
}

class WinePrefixTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test::RunCommand("command -v wineboot >/dev/null && command -v xvfb-run >/dev/null").status != 0) {
      return;  // each test skips
    }
    world_ = std::make_unique<test::TempDir>();
    fs::create_directories(Home());
    // The profile's Desktop, Documents, ... become links to this home, as for a real user.
    const auto made = test::RunCommand("env HOME=" + Quote(Home()) + " WINEPREFIX=" + Quote(Prefix()) +
                                       " WINEDEBUG=-all xvfb-run -a sh -c 'wineboot -i && wineserver -w' "
                                       ">/dev/null 2>&1");
    if (made.status != 0 || !fs::is_directory(Prefix() / "drive_c/windows")) {
      world_.reset();
      return;
    }
    for (const auto& entry : fs::directory_iterator(Prefix() / "drive_c/users")) {
      if (entry.path().filename() != "Public") {
        user_ = entry.path().filename().string();
      }
    }
  }
  static void TearDownTestSuite() {
    if (world_) {
      test::RunCommand("env WINEPREFIX=" + Quote(Prefix()) + " wineserver -k >/dev/null 2>&1");
      world_.reset();
    }
  }
  static fs::path Prefix() { return *world_ / "prefix"; }
  static fs::path Home() { return *world_ / "home"; }
  static fs::path DriveC() { return Prefix() / "drive_c"; }
  static fs::path Profile() { return DriveC() / "users" / user_; }

  void SetUp() override {
    if (!world_ || user_.empty()) {
      GTEST_SKIP() << "Wine (wineboot) and xvfb-run are needed to make a prefix";
    }
    fs::create_directories(program_ / "data");
    fs::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini");
    notepad_ = FileDigest(DriveC() / "windows/notepad.exe");
  }

  void Source(const std::string& name, std::string_view content) { test::WriteFile(source_ / name, content); }
  void BuildDatabase() {
    const auto built =
        test::RunCommand(Quote(kBuildProgramDir / "pexa-sigtool") + " --program-dir " + Quote(program_) +
                         " build " + Quote(source_) + " " + Quote(program_) + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // pexa-scan with the prefix as the user's Wine prefix (no drive map of the program directory).
  Run Scan(const std::string& args, const std::string& environment = "") {
    const auto err = dir_ / "stderr.txt";
    const std::string env = environment.empty()
                                ? "env -u PEXA_DOSDEVICES -u PEXA_WINUSER HOME=" + Quote(Home()) +
                                      " WINEPREFIX=" + Quote(Prefix())
                                : environment;
    const auto result =
        test::RunCommand(env + " " + Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " +
                         Quote(program_) + " " + args + " 2>" + Quote(err));
    return {result.status, result.output, test::ReadFile(err)};
  }

  inline static std::unique_ptr<test::TempDir> world_;
  inline static std::string user_;

  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path source_ = dir_ / "source";
  std::string notepad_;
};

TEST_F(WinePrefixTest, AQuickScanFindsThePrefixFilesSpeltAsOnDisk) {
  Source("threats.txt", notepad_ + ",Trojan.Wine.Notepad\n");
  Source("suspicious.txt", FileDigest(DriveC() / "windows/regedit.exe") + "\n");
  BuildDatabase();
  const Run run = Scan("a");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\\windows\r\n");
  for (const char* line : {"THREAT\tTrojan.Wine.Notepad\tC:\\\\windows\\\\notepad.exe\n",
                           "THREAT\tTrojan.Wine.Notepad\tC:\\\\windows\\\\system32\\\\notepad.exe\n",
                           "SUSPICIOUS\tC:\\\\windows\\\\regedit.exe\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  EXPECT_EQ(run.out.find("Z:"), std::string::npos) << run.out;
}

TEST_F(WinePrefixTest, TheKnownFilePassFindsTheProfilesTempAndStartupFolders) {
  test::WriteFile(Profile() / "Temp/pexa-known.tmp", "left by an installer");
  test::WriteFile(Profile() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp/pexa-start.lnk",
                  "a start-up link");
  Source("known-files.txt", "T,pexa-known.tmp\nAMPS,pexa-start.lnk\n");
  BuildDatabase();
  const Run run = Scan("a");
  fs::remove(Profile() / "Temp/pexa-known.tmp");
  fs::remove(Profile() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp/pexa-start.lnk");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string profile = "C:\\\\users\\\\" + user_;  // printed escaped
  EXPECT_NE(run.out.find("SUSPICIOUS\t" + profile + "\\\\Temp\\\\pexa-known.tmp\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("SUSPICIOUS\t" + profile +
                         "\\\\AppData\\\\Roaming\\\\Microsoft\\\\Windows\\\\Start "
                         "Menu\\\\Programs\\\\StartUp\\\\pexa-start.lnk\n"),
            std::string::npos)
      << run.out;
}

TEST_F(WinePrefixTest, ADriveScanStaysInsideTheDrivesFolder) {
  // A file in the home the profile folders link to: a scan of C:\ must not reach it.
  const fs::path outside = Home() / "outside.exe";
  test::WriteFile(outside, "MZ a file of the Linux home");
  Source("threats.txt", FileDigest(outside) + ",Trojan.In.Home\n");
  BuildDatabase();
  const fs::path digests = dir_ / "digests.txt";
  const Run run = Scan("--digests " + Quote(digests) + " --target 'C:\\'");
  fs::remove(outside);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The digests of exactly the executables below drive_c, links not followed.
  std::size_t executables = 0;
  for (const std::string& line : Listing(DriveC())) {
    const fs::path file = DriveC() / line.substr(0, line.find('\t'));
    std::ifstream in(file, std::ios::binary);
    char header[2] = {};
    if (in.read(header, 2) && header[0] == 'M' && header[1] == 'Z' && fs::file_size(file) < 20'000'000) {
      ++executables;
    }
  }
  const std::string listed = test::ReadFile(digests);
  EXPECT_EQ(static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n')), executables);
}

TEST_F(WinePrefixTest, AFullScanLeavesTheHostOutAndRemovesExactlyWhatItFound) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "removal needs root";
  }
  Source("threats.txt", notepad_ + ",Trojan.Wine.Notepad\n");
  BuildDatabase();
  test::WriteFile(program_ / "his.log", "");
  fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
  const fs::path runtime = dir_ / "run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const auto prefixBefore = Listing(DriveC());
  const auto packageBefore = Listing(kWinePackageFolder);
  ASSERT_FALSE(packageBefore.empty());
  const std::string notepadBytes = test::ReadFile(DriveC() / "windows/notepad.exe");

  const Run run =
      Scan("--remove c", "env -u PEXA_DOSDEVICES -u PEXA_WINUSER HOME=" + Quote(Home()) +
                             " WINEPREFIX=" + Quote(Prefix()) + " PEXA_RUNTIME_DIR=" + Quote(runtime));
  EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "C:\r\n");
  const auto prefixAfter = Listing(DriveC());
  // Put the prefix back as it was for the other tests.
  std::istringstream removedLines(run.out);
  std::set<std::string> removed;
  for (std::string line; std::getline(removedLines, line);) {
    if (line.starts_with("REMOVED\t")) {
      // The path field as printed: each separator a doubled backslash.
      const std::size_t start = line.find("\tC:\\\\") + 5;
      std::string relative = line.substr(start, line.rfind('\t') - start);
      for (std::size_t at = relative.find("\\\\"); at != std::string::npos; at = relative.find("\\\\", at)) {
        relative.replace(at, 2, "/");
      }
      removed.insert(relative + "\t" + std::to_string(notepadBytes.size()));
      test::WriteFile(DriveC() / relative, notepadBytes);
    }
  }
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Listing(kWinePackageFolder), packageBefore);
  EXPECT_TRUE(removed.contains("windows/notepad.exe\t" + std::to_string(notepadBytes.size()))) << run.out;
  std::set<std::string> expected;
  std::set_difference(prefixBefore.begin(), prefixBefore.end(), removed.begin(), removed.end(),
                      std::inserter(expected, expected.begin()));
  EXPECT_EQ(prefixAfter, expected);
}

TEST_F(WinePrefixTest, WithoutAPrefixAndWithoutWindowsAQuickScanFails) {
  Source("threats.txt", notepad_ + ",Trojan.Wine.Notepad\n");
  BuildDatabase();
  const Run run = Scan("a", "env -u PEXA_DOSDEVICES -u WINEPREFIX HOME=" + Quote(dir_.Path()));
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.err.find("No Windows folder was found on any mapped drive"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pexa
