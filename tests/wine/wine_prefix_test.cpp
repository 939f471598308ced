// pexa-scan and pexa-threatnet over a real Wine prefix, made once for this test program by wineboot under
// Xvfb: the drive map of its dosdevices (c: -> ../drive_c, z: -> /, com1 -> /dev/ttyS0), the on-disk
// case of its folders, its profile folders linked into the Linux home, Wine's own package files on Z:,
// and Windows programs running in it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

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

std::string MapsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mapping lines that name `file`.
std::vector<std::string> MappingsOf(int pid, const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream maps(MapsOf(pid));
  // Put together in appends: GCC 12 at -O3 takes a literal put before a string for an overlapping copy.
  std::string pathField = " ";
  pathField += file.string();
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(pathField)) {
      lines.push_back(line);
    }
  }
  return lines;
}

// A Windows console program started by `wine` in a prefix, waiting on its standard input: a pipe held
// here, so the program waits as long as the object lives. Returns once the process has mapped the
// program's file. The object ends that process, by its id, and no other.
class WineProgram {
 public:
  WineProgram(const std::vector<std::string>& environment, const fs::path& native,
              const std::vector<std::string>& commandLine) {
    std::vector<std::string> args{"env", "-u", "DISPLAY"};  // a console program needs no display
    args.insert(args.end(), environment.begin(), environment.end());
    args.emplace_back("wine");
    args.insert(args.end(), commandLine.begin(), commandLine.end());
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int input[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, "env", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    input_ = input[1];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("wine could not be started");
    }
    // `wine` runs the program in its own process, so the id stays the program's. Starting the prefix's
    // wineserver and services can take a while on a busy machine.
    const fs::path mapped = fs::canonical(native);
    for (int tries = 0; tries < 1200 && MappingsOf(pid_, mapped).empty(); ++tries) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        End();
        throw std::runtime_error("the program ended before it was loaded: " + native.string());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (MappingsOf(pid_, mapped).empty()) {
      End();
      throw std::runtime_error("the program was not loaded in time: " + native.string());
    }
  }
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;
  ~WineProgram() { End(); }

  [[nodiscard]] int Pid() const { return pid_; }

 private:
  void End() const {
    ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
};

// A little-endian number of `size` bytes.
std::uint32_t NumberAt(const std::string& bytes, std::size_t at, std::size_t size = 4) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
  }
  return value;
}

void SetU32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// A copy of one of Wine's images that no longer says it is Wine's: its mark after the DOS header (where
// a DOS stub would stand, which nothing reads) is overwritten.
std::string WithoutWineMark(std::string image) {
  constexpr std::size_t kMarkAt = 0x40;
  const std::string_view mark = "Wine builtin DLL";
  EXPECT_EQ(image.compare(kMarkAt, mark.size(), mark), 0) << "Wine's images carry its mark";
  image.replace(kMarkAt, mark.size(), "Pexa probe image");
  return image;
}

// A copy of a Windows image (PE32+) whose sections' data lie 512 bytes further into the file, so that
// their file offsets are no multiples of a page, as most Windows linkers write them (file alignment
// 512). Wine cannot map such sections from the file and copies them into memory.
std::string WithSectionsOffPage(std::string image) {
  constexpr std::uint32_t kShift = 0x200;
  const std::size_t pe = NumberAt(image, 0x3c);
  const std::size_t sections = NumberAt(image, pe + 6, 2);
  const std::size_t optional = pe + 24;
  const std::size_t sectionTable = optional + NumberAt(image, pe + 20, 2);
  std::uint32_t firstData = UINT32_MAX;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t rawPointer = sectionTable + 40 * i + 20;
    if (const std::uint32_t offset = NumberAt(image, rawPointer); offset != 0) {
      firstData = std::min(firstData, offset);
      SetU32At(image, rawPointer, offset + kShift);
    }
  }
  if (const std::uint32_t symbols = NumberAt(image, pe + 12); symbols != 0) {
    SetU32At(image, pe + 12, symbols + kShift);
  }
  SetU32At(image, optional + 36, kShift);  // FileAlignment
  image.insert(firstData, kShift, '\0');
  return image;
}

class WinePrefixTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test::RunCommand("command -v wineboot >/dev/null && command -v xvfb-run >/dev/null").status != 0) {
      return;  // each test skips
    }
    world_ = std::make_unique<test::TempDir>();
    fs::create_directories(Home());
    fs::create_directories(WineTemp());
    // The profile's Desktop, Documents, ... become links to this home, as for a real user.
    // Two test programs started side by side may pick the same free display for their Xvfb (xvfb-run -a
    // races), and a busy machine can leave a start half done: a prefix that did not come out whole is
    // made again from nothing (wineboot does not finish one it left half made).
    int status = 1;
    for (int attempt = 0; attempt < 3 && (status != 0 || !MadeWhole()); ++attempt) {
      std::error_code ignored;
      fs::remove_all(Prefix(), ignored);
      status = test::RunCommand("env HOME=" + Quote(Home()) + " WINEPREFIX=" + Quote(Prefix()) +
                                WineTempSetting() +
                                " WINEDEBUG=-all xvfb-run -a sh -c 'wineboot -i && wineserver -w' "
                                ">/dev/null 2>&1")
                   .status;
    }
    if (status != 0 || !fs::is_directory(Prefix() / "drive_c/windows")) {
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
      test::RunCommand("env WINEPREFIX=" + Quote(Prefix()) + WineTempSetting() +
                       " wineserver -k >/dev/null 2>&1");
      world_.reset();
    }
  }
  // Whether the prefix has its Windows folder and a user profile whose Desktop links to the home.
  static bool MadeWhole() {
    std::error_code error;
    if (!fs::is_directory(Prefix() / "drive_c/windows", error)) {
      return false;
    }
    for (const auto& entry : fs::directory_iterator(Prefix() / "drive_c/users", error)) {
      if (entry.path().filename() != "Public" && fs::is_symlink(entry.path() / "Desktop", error)) {
        return true;
      }
    }
    return false;
  }
  static fs::path Prefix() { return *world_ / "prefix"; }
  static fs::path Home() { return *world_ / "home"; }
  // Wine's server keeps its socket in a folder it makes below TMPDIR: below the test's own folder, it
  // goes with it.
  static fs::path WineTemp() { return *world_ / "tmp"; }
  static std::string WineTempSetting() { return " TMPDIR=" + Quote(WineTemp()); }
  static fs::path DriveC() { return Prefix() / "drive_c"; }
  static fs::path Profile() { return DriveC() / "users" / user_; }

  void SetUp() override {
    if (!world_ || user_.empty()) {
      GTEST_SKIP() << "no Wine prefix could be made (wineboot and xvfb-run are needed)";
    }
    fs::create_directories(program_ / "data");
    fs::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini");
    notepad_ = common::FileDigest(DriveC() / "windows/notepad.exe");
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
    return Tool("pexa-scan", args, environment);
  }
  Run ThreatNet() { return Tool("pexa-threatnet", "", ""); }
  Run Tool(const std::string& tool, const std::string& args, const std::string& environment) {
    const auto err = dir_ / "stderr.txt";
    const std::string env = environment.empty()
                                ? "env -u PEXA_DOSDEVICES -u PEXA_WINUSER HOME=" + Quote(Home()) +
                                      " WINEPREFIX=" + Quote(Prefix())
                                : environment;
    const auto result = test::RunCommand(env + " " + Quote(kBuildProgramDir / tool) + " --program-dir " +
                                         Quote(program_) + " " + args + " 2>" + Quote(err));
    return {result.status, result.output, test::ReadFile(err)};
  }

  // A Windows program of the prefix's drive C: started in the prefix.
  static std::unique_ptr<WineProgram> StartInPrefix(const fs::path& native, const std::string& windows) {
    return std::make_unique<WineProgram>(
        std::vector<std::string>{"HOME=" + Home().string(), "WINEPREFIX=" + Prefix().string(),
                                 "TMPDIR=" + WineTemp().string(), "WINEDEBUG=-all"},
        native, std::vector<std::string>{windows, "/c", "pause"});
  }

  // Whether a process of this prefix runs under the given command line (Wine names its processes by
  // their Windows command line).
  static bool RunsInPrefix(const std::string& commandLine) {
    const std::string prefix = "WINEPREFIX=" + Prefix().string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string command = test::ReadFile(entry.path() / "cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      std::string environment = test::ReadFile(entry.path() / "environ");
      std::replace(environment.begin(), environment.end(), '\0', '\n');
      if (command.starts_with(commandLine) &&
          ("\n" + environment).find("\n" + prefix + "\n") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Made once for the suite. NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
  inline static std::unique_ptr<test::TempDir> world_;
  inline static std::string user_;
  // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

  test::TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path source_ = dir_ / "source";
  std::string notepad_;
};

TEST_F(WinePrefixTest, AQuickScanFindsThePrefixFilesSpeltAsOnDisk) {
  Source("threats.txt", notepad_ + ",Trojan.Wine.Notepad\n");
  Source("suspicious.txt", common::FileDigest(DriveC() / "windows/regedit.exe") + "\n");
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
  Source("threats.txt", common::FileDigest(outside) + ",Trojan.In.Home\n");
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
      // Each pair becomes one slash in place (a replace by a shorter text, GCC 12 at -O3 takes for an
      // overlapping copy).
      for (std::size_t at = relative.find("\\\\"); at != std::string::npos; at = relative.find("\\\\", at)) {
        relative.erase(at, 1);
        relative[at] = '/';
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

// Threat Net while Windows programs run in the prefix: copies of Wine's cmd.exe, waiting on their input.
// Wine maps the first from its file as code; of the second, whose sections lie off the page boundaries,
// it keeps only the header mapped. The third is started from the profile's Desktop, which Wine links to
// the Linux home, so its file is mapped from the home. Wine's own processes of the prefix are named on
// C: (C:\windows\system32\services.exe, whose stand-in file lies there) but run from Wine's files on
// Z:, like every Wine process's loader. The prefix's drivers folder holds Wine's stand-in drivers, which
// carry Wine's mark and are not listed; neither would the copies of cmd.exe be, so theirs is taken off.
TEST_F(WinePrefixTest, ThreatNetListsTheUnknownProgramsRunningFromDriveC) {
  const fs::path folder = DriveC() / "Program Files/Pexa Probe";
  const fs::path desktop = Profile() / "Desktop/pexa-desktop.exe";
  ASSERT_TRUE(fs::is_symlink(Profile() / "Desktop"));
  // Declared before the programs, so it goes after they ended: the other tests see the prefix as made.
  const struct Removed {  // NOLINT(cppcoreguidelines-special-member-functions): one, never copied
    std::vector<fs::path> paths;
    ~Removed() {
      std::error_code ec;
      for (const fs::path& path : paths) {
        fs::remove_all(path, ec);
      }
    }
  } removed{{folder, desktop}};
  const std::string cmd = WithoutWineMark(test::ReadFile(kWinePackageFolder / "x86_64-windows/cmd.exe"));
  test::WriteFile(folder / "waiting.exe", cmd);
  test::WriteFile(folder / "copied.exe", WithSectionsOffPage(cmd));
  test::WriteFile(desktop, cmd + "on the desktop");  // data after the image: a digest of its own
  const auto waiting = StartInPrefix(folder / "waiting.exe", "C:\\Program Files\\Pexa Probe\\waiting.exe");
  const auto copied = StartInPrefix(folder / "copied.exe", "C:\\Program Files\\Pexa Probe\\copied.exe");
  const auto onDesktop = StartInPrefix(desktop, "C:\\users\\" + user_ + "\\Desktop\\pexa-desktop.exe");
  ASSERT_EQ(fs::canonical(desktop).parent_path(), fs::canonical(Home()));
  const auto waitingViews = MappingsOf(waiting->Pid(), fs::canonical(folder / "waiting.exe"));
  ASSERT_TRUE(std::any_of(waitingViews.begin(), waitingViews.end(), [](const std::string& line) {
    return line.find(" r-xp ") != std::string::npos;
  })) << testing::PrintToString(waitingViews);
  const auto copiedViews = MappingsOf(copied->Pid(), fs::canonical(folder / "copied.exe"));
  ASSERT_EQ(copiedViews.size(), 1u) << testing::PrintToString(copiedViews);
  EXPECT_NE(copiedViews.front().find(" r--p 00000000 "), std::string::npos) << copiedViews.front();
  ASSERT_TRUE(RunsInPrefix("C:\\windows\\system32\\services.exe"));
  ASSERT_TRUE(test::ReadFile(DriveC() / "windows/system32/services.exe").starts_with("MZ"));
  for (const char* driver : {"netio.sys", "winebus.sys", "http.sys"}) {
    ASSERT_TRUE(test::ReadFile(DriveC() / "windows/system32/drivers" / driver).starts_with("MZ")) << driver;
  }

  const std::string waitingLine = "SUSPICIOUS\tC:\\\\Program Files\\\\Pexa Probe\\\\waiting.exe";
  const std::string copiedLine = "SUSPICIOUS\tC:\\\\Program Files\\\\Pexa Probe\\\\copied.exe";
  const std::string desktopLine = "SUSPICIOUS\tC:\\\\users\\\\" + user_ + "\\\\Desktop\\\\pexa-desktop.exe";
  const std::string waitingDigest = common::FileDigest(folder / "waiting.exe");
  const std::string copiedDigest = common::FileDigest(folder / "copied.exe");
  const std::string desktopDigest = common::FileDigest(desktop);
  const struct {
    const char* name;
    std::map<std::string, std::string> sources;
    std::set<std::string> listed;
  } cases[] = {
      {"nothing known", {}, {waitingLine, copiedLine, desktopLine}},
      {"one known by its digest",
       {{"threatnet-digests-66.txt", copiedDigest + "\n"}},
       {waitingLine, desktopLine}},
      {"all known by their digests",
       {{"threatnet-digests-66.txt", waitingDigest + "\n" + desktopDigest + "\n"},
        {"threatnet-digests.txt", copiedDigest + "\n"}},
       {}},
      {"all known by their paths",
       {{"threatnet-paths.txt",
         "PF,pexa probe\\WAITING.EXE\nPF,Pexa Probe\\copied.exe\nAD,PEXA-DESKTOP.exe\n"}},
       {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(source_);
    Source("threats.txt", "");
    for (const auto& [name, content] : c.sources) {
      Source(name, content);
    }
    BuildDatabase();
    const Run run = ThreatNet();
    EXPECT_EQ(run.status, c.listed.empty() ? 0 : 1) << c.name << ": " << run.err;
    std::istringstream lines(run.out);
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);) {
      listed.insert(line);
    }
    // Nothing of Wine's own: its stand-in drivers (netio.sys, winebus.sys, http.sys, ...) carry its mark.
    EXPECT_EQ(listed, c.listed) << c.name << ":\n" << run.out;
  }
}

}  // namespace
}  // namespace pexa
