// The Threat Net run against real processes that map fixture files, real folders and lists built by
// pexa-sigtool.

#include "console/engine/threat_net.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/codec.h"
#include "common/file_error.h"
#include "common/vendor_config.h"
#include "tests/console/threat_net_fixture.h"
#include "tests/support/mapping_process.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::MappingProcess;
using test::WriteFile;

class ThreatNetTest : public test::ThreatNetFixture {
 protected:
  ThreatNetTest() : drives_(platform::DriveMap::FromDosDevices(program_ / "dosdevices")) {}

  // One run; the suspicious files in the order found. `onFound` may stop the run.
  std::vector<std::string> Run(const std::function<void(std::stop_source&)>& onFound = {}) {
    std::stop_source stop;
    std::vector<std::string> found;
    ThreatNetHooks hooks;
    hooks.found = [&](const std::string& path, bool deleted, const platform::FileIdentity& /*examined*/) {
      found.push_back(deleted ? path + " (deleted module)" : path);
      if (onFound) {
        onFound(stop);
      }
    };
    ThreatNetRun run(ReadThreatNetSource(program_), drives_, hooks);
    const common::Status outcome = run.Run(stop.get_token());
    EXPECT_EQ(outcome.Stopped(), stop.stop_requested());
    EXPECT_EQ(run.Phase(), stop.stop_requested() ? ThreatNetPhase::Stopped : ThreatNetPhase::Finished);
    return found;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  platform::DriveMap drives_;
};

constexpr const char* kApps = "C:\\Program Files\\Apps\\";

// An image's start with `text` at `offset`, after a DOS header.
std::string WithMark(std::size_t offset, const std::string& text) {
  std::string image = "MZ" + std::string(offset - 2, '\x01') + text;
  return image + std::string(512, '\0');
}

TEST_F(ThreatNetTest, ModulesOfRunningProcessesOnTheWindowsDrive) {
  const std::string bucketDigest = WriteWithDigestStart(apps_ / "bucket.dll", 'F');
  // Larger than the first read of a file, so that its digest is made of that read and the rest.
  const std::string listed66 = Sized(100'000, "MZ known by the second digest list");
  WriteFile(apps_ / "listed66.dll", listed66);
  BuildLists({{"threatnet-paths.txt", "PF,APPS\\KNOWNPATH.DLL\n"},
              {"threatnet-paths-37.txt", "PF,apps\\Extra.dll\n"},
              {"threatnet-digests.txt", bucketDigest + "\n"},
              {"threatnet-digests-66.txt", common::FileDigest(apps_ / "listed66.dll") + "\n"}});
  const struct {
    fs::path file;
    std::string content;
    bool listed;
  } modules[] = {
      {apps_ / "unknown.dll", "MZ unknown", true},
      {apps_ / "plain.dll", "no header: a module is listed without that test", true},
      {apps_ / "big2500.dll", Sized(2'500'000), true},
      {apps_ / "big3000.dll", Sized(3'000'000), false},
      {apps_ / "knownpath.dll", "MZ known by path, written in another case", false},
      {apps_ / "extra.dll", "MZ known by the second path list", false},
      {apps_ / "listed66.dll", listed66, false},
      {apps_ / "bucket.dll", "", false},  // known by its digest in bucket 15
      {apps_ / "builtin.dll", WithMark(0x40, "Wine builtin DLL"), false},
      {other_ / "elsewhere.dll", "MZ on drive D:", false},
      {program_ / "PexaScanner", "MZ the product's own program", false},
  };
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (const auto& m : modules) {
    if (!m.content.empty()) {
      WriteFile(m.file, m.content);
    }
    files.push_back(m.file);
    if (m.listed) {
      expected.push_back(kApps + m.file.filename().string());
    }
  }
  const MappingProcess process(files);
  EXPECT_EQ(Sorted(Run()), Sorted(expected));
}

// Wine keeps only the header of a Windows image mapped from its file when it copied the image's
// sections into memory; a data file can be mapped the same way.
TEST_F(ThreatNetTest, AFileOfWhichOnlyTheStartIsMappedIsAModuleWhenItIsAnImage) {
  BuildLists();
  const struct {
    fs::path file;
    const char* content;
    bool listed;
  } views[] = {
      {apps_ / "copied.exe", "MZ an image whose sections were copied", true},
      {apps_ / "data.bin", "a data file mapped for reading", false},
      {other_ / "elsewhere.exe", "MZ on drive D:", false},
  };
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  for (const auto& v : views) {
    WriteFile(v.file, v.content);
    files.push_back(v.file);
    if (v.listed) {
      expected.push_back(kApps + v.file.filename().string());
    }
  }
  const MappingProcess process({}, files);
  EXPECT_EQ(Run(), expected);
}

// Whether this process may open the files that process `pid` has mapped through
// /proc/<pid>/map_files/: the kernel lets only a process with CAP_SYS_ADMIN (or CAP_CHECKPOINT_RESTORE)
// do so, which root has and an ordinary user has not.
bool CanOpenMappedFilesOf(int pid) {
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "map_files", error)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    return false;
  }
  return false;
}

// A program that removes its files once it has loaded them is not hidden by that: the files are read
// where the process holds them and judged like any other module. Where that read is not allowed, a
// removed code module is judged as a file that cannot be read (listed, whatever its digest), and a
// removed header view is left out: nothing shows that it was a Windows image.
TEST_F(ThreatNetTest, ModulesRemovedAfterLoadingAreJudgedThroughTheProcess) {
  WriteFile(apps_ / "known-gone.dll", "MZ removed, but its digest is known");
  BuildLists({{"threatnet-digests-66.txt", common::FileDigest(apps_ / "known-gone.dll") + "\n"}});
  const struct {
    fs::path file;
    const char* content;
    bool headerView;
    bool listedWhenRead;
    bool listedWhenUnreadable;
  } modules[] = {
      {apps_ / "gone.dll", "MZ removed after loading", false, true, true},
      {apps_ / "known-gone.dll", "MZ removed, but its digest is known", false, false, true},
      {apps_ / "gone-copied.exe", "MZ an image whose sections were copied, then removed", true, true, false},
      {apps_ / "gone-data.bin", "a data file mapped for reading, then removed", true, false, false},
  };
  std::vector<fs::path> code;
  std::vector<fs::path> views;
  for (const auto& m : modules) {
    WriteFile(m.file, m.content);
    (m.headerView ? views : code).push_back(m.file);
  }
  const MappingProcess process(code, views);
  for (const auto& m : modules) {
    fs::remove(m.file);
  }
  const bool readable = CanOpenMappedFilesOf(process.Pid());
  SCOPED_TRACE(readable ? "the removed files can be read through the process"
                        : "this user may not read the removed files through the process");
  std::vector<std::string> expected;
  for (const auto& m : modules) {
    if (readable ? m.listedWhenRead : m.listedWhenUnreadable) {
      expected.push_back(kApps + m.file.filename().string() + " (deleted module)");
    }
  }
  EXPECT_EQ(Sorted(Run()), Sorted(expected));
}

// Wine links the profile's Desktop, Documents, Downloads, ... to the Linux home: a program started from
// one is mapped from the home, outside the drive, and has its Windows path through the link. The host's
// own programs keep libraries in the home too, so through a link only Windows images count, and none in
// the home's hidden folders (where a Wine of the user's own may be installed).
TEST_F(ThreatNetTest, ModulesReachedThroughProfileFoldersLinkedOutOfTheDrive) {
  BuildLists();
  const fs::path home = dir_ / "home";
  fs::create_directories(home / "Documents");
  for (const char* folder : {"Desktop", "Downloads"}) {
    fs::create_directory_symlink(home, drive_ / "Users/Demo" / folder);
  }
  fs::create_directory_symlink(home / "Documents", drive_ / "Users/Demo/Documents");
  WriteFile(home / "started.exe", "MZ started from the desktop");
  WriteFile(home / "sub/deeper.dll", "MZ below it");
  WriteFile(home / "Documents/letter.exe", "MZ in the folder that Documents leads to");
  WriteFile(home / "libhost.so",
            "\x7f"
            "ELF a library of the host's own");
  WriteFile(home / ".local/share/wine/ntdll.dll", "MZ a Wine installed in the home");
  const MappingProcess process({home / "started.exe", home / "sub/deeper.dll", home / "Documents/letter.exe",
                                home / "libhost.so", home / ".local/share/wine/ntdll.dll"});
  EXPECT_EQ(Sorted(Run()),
            Sorted({"C:\\Users\\Demo\\Desktop\\started.exe", "C:\\Users\\Demo\\Desktop\\sub\\deeper.dll",
                    "C:\\Users\\Demo\\Documents\\letter.exe"}));
}

TEST_F(ThreatNetTest, AModuleOfTenProcessesIsListedOnce) {
  BuildLists();
  WriteFile(apps_ / "shared.dll", "MZ shared");
  std::vector<std::unique_ptr<MappingProcess>> processes;
  processes.reserve(10);
  for (int i = 0; i < 10; ++i) {
    processes.push_back(std::make_unique<MappingProcess>(std::vector<fs::path>{apps_ / "shared.dll"}));
  }
  EXPECT_EQ(Run(), std::vector<std::string>{std::string(kApps) + "shared.dll"});
}

TEST_F(ThreatNetTest, FolderPasses) {
  BuildLists({{"threatnet-paths.txt", "T,known.EXE\n"}});
  const struct {
    const char* file;  // below the drive
    std::string content;
    bool listed;
  } files[] = {
      {"Windows/system32/drivers/a.sys", "MZ a", true},
      {"Windows/system32/drivers/sub/deeper/b.sys", "MZ in a sub-folder", true},
      {"Windows/system32/drivers/plain.sys", "no header", false},
      {"Windows/system32/drivers/big2500.sys", Sized(2'500'000), true},
      {"Windows/system32/drivers/big3000.sys", Sized(3'000'000), false},
      {"Users/Demo/AppData/Local/Temp/t.exe", "MZ t", true},
      {"Users/Demo/AppData/Local/Temp/big1999.exe", Sized(1'999'999), true},
      {"Users/Demo/AppData/Local/Temp/big2000.exe", Sized(2'000'000), false},
      {"Users/Demo/AppData/Local/Temp/big2500.exe", Sized(2'500'000), false},
      {"Users/Demo/AppData/Local/Temp/sub/s.exe", "MZ in a sub-folder of Temp", false},
      {"Users/Demo/AppData/Local/Temp/KNOWN.exe", "MZ known by path", false},
      // Wine's own drivers and placeholders carry its mark right after the 64-byte DOS header.
      {"Windows/system32/drivers/netio.sys", WithMark(0x40, "Wine builtin DLL"), false},
      {"Windows/system32/drivers/http.sys", WithMark(0x40, "Wine placeholder DLL"), false},
      {"Users/Demo/AppData/Local/Temp/wine.exe", WithMark(0x40, "Wine builtin DLL"), false},
      {"Windows/system32/drivers/elsewhere.sys", WithMark(0x48, "Wine builtin DLL"), true},
      {"Windows/system32/drivers/short.sys", WithMark(0x40, "Wine builtin"), true},
  };
  std::vector<std::string> drivers;
  std::vector<std::string> temp;
  for (const auto& f : files) {
    WriteFile(drive_ / f.file, f.content);
    std::string windows = "C:\\" + std::string(f.file);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    if (f.listed) {
      (windows.find("\\drivers\\") != std::string::npos ? drivers : temp).push_back(windows);
    }
  }
  // Sizes are counted in 64 bits: 4 GiB and a little is too large, not a little (a sparse file).
  WriteFile(drivers_ / "huge.sys", "MZ");
  fs::resize_file(drivers_ / "huge.sys", (std::uint64_t{1} << 32) + 100);
  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((temp_ / "fifo.exe").c_str(), 0600), 0);

  const std::vector<std::string> found = Run();
  ASSERT_EQ(found.size(), drivers.size() + temp.size()) << testing::PrintToString(found);
  const std::vector<std::string> driversFound(found.begin(), found.begin() + std::ssize(drivers));
  const std::vector<std::string> tempFound(found.begin() + std::ssize(drivers), found.end());
  EXPECT_EQ(Sorted(driversFound), Sorted(drivers));
  EXPECT_EQ(Sorted(tempFound), Sorted(temp));
}

TEST_F(ThreatNetTest, TwoRunsListUnknownFilesTwice) {
  BuildLists();
  WriteFile(apps_ / "m.dll", "MZ m");
  WriteFile(drivers_ / "d.sys", "MZ d");
  const MappingProcess process({apps_ / "m.dll"});
  const std::vector<std::string> expected{std::string(kApps) + "m.dll",
                                          "C:\\Windows\\system32\\drivers\\d.sys"};
  EXPECT_EQ(Run(), expected);
  EXPECT_EQ(Run(), expected);
}

TEST_F(ThreatNetTest, StopFinishesTheCurrentProcessAndNothingMore) {
  BuildLists();
  for (const char* name : {"a1.dll", "a2.dll", "b.dll"}) {
    WriteFile(apps_ / name, std::string("MZ ") + name);
  }
  WriteFile(drivers_ / "d.sys", "MZ d");
  WriteFile(temp_ / "t.exe", "MZ t");
  const MappingProcess first({apps_ / "a1.dll", apps_ / "a2.dll"});
  const MappingProcess second({apps_ / "b.dll"});
  ASSERT_LT(first.Pid(), second.Pid()) << "process ids wrapped around";
  const std::vector<std::string> found = Run([](std::stop_source& stop) { stop.request_stop(); });
  EXPECT_EQ(Sorted(found), Sorted({std::string(kApps) + "a1.dll", std::string(kApps) + "a2.dll"}));
}

TEST_F(ThreatNetTest, AListThatCannotBeReadEndsTheRunBeforeAnythingIsExamined) {
  const common::CodecKeys keys = common::VendorConfig::Load(program_).Codec();
  const struct {
    const char* file;
    const char* content;  // nothing: the file is removed
  } cases[] = {
      {"lib/LibExt7.db", nullptr},
      {"lib/LibExt37.db", nullptr},
      {"data/lib66.dat", nullptr},
      {"data/lib67.dat", "an entry without a comma"},
  };
  for (const auto& c : cases) {
    BuildLists();
    if (c.content == nullptr) {
      fs::remove(program_ / c.file);
    } else {
      WriteFile(program_ / c.file, common::EncodeLine(c.content, keys.threatNetKey, keys.stream) + "\r\n");
    }
    bool examined = false;
    ThreatNetHooks hooks;
    hooks.examining = [&](const std::string&) { examined = true; };
    try {
      (void)ThreatNetRun(ReadThreatNetSource(program_), drives_, hooks).Run();
      ADD_FAILURE() << c.file << " did not stop the run";
    } catch (const common::FileOpenError& error) {
      EXPECT_EQ(error.File(), program_ / c.file);
      EXPECT_NE(std::string(error.what()).find(fs::path(c.file).filename().string()), std::string::npos);
    }
    EXPECT_FALSE(examined) << c.file;
    // Opened for a window, the same failure is an error of its kind naming the list.
    const common::Result<std::unique_ptr<ThreatNetRun>> opened = ThreatNetRun::Open(program_, drives_, {});
    ASSERT_FALSE(opened.Ok()) << c.file;
    EXPECT_EQ(opened.Failure().kind, common::ErrorKind::Unreadable);
    EXPECT_NE(opened.Failure().text.find(fs::path(c.file).filename().string()), std::string::npos)
        << opened.Failure().text;
  }
}

TEST_F(ThreatNetTest, ADigestIsLookedUpInTheBucketOfItsFirstCharacter) {
  const std::string digest = WriteWithDigestStart(drivers_ / "f.sys", 'F');
  const common::CodecKeys keys = common::VendorConfig::Load(program_).Codec();
  const struct {
    const char* bucketFile;
    bool known;
  } cases[] = {{"LibExt15.db", true}, {"LibExt14.db", false}, {"LibExt0.db", false}};
  for (const auto& c : cases) {
    BuildLists();
    WriteFile(program_ / "lib" / c.bucketFile,
              common::EncodeLine(digest, keys.threatNetKey, keys.stream) + "\r\n");
    EXPECT_EQ(Run().empty(), c.known) << c.bucketFile;
  }
}

TEST(DigestBucket, ByTheFirstCharacterTakenExactly) {
  const struct {
    std::string_view digest;
    std::optional<std::size_t> bucket;
  } cases[] = {{"0ABC", 0},          {"9", 9},           {"A0", 10},          {"F123", 15}, {"Z", 35},
               {"a0", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(DigestBucket(c.digest), c.bucket) << c.digest;
  }
}

}  // namespace
}  // namespace pexa::console
