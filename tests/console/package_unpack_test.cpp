/*
 * Runs the package extraction functions against a program directory with a complete set of lists.
 * Each test packs its items with pexa-sigtool, hands the bytes or an open file to an extraction
 * together with the database source read in SetUp, and then looks at the outcome and at the
 * folders on disk. Most refusals are proved by two equal snapshots of the folder above the program
 * directory, one taken before the call and one after it, so that a staging folder left behind or a
 * file written one level too high fails the test too.
 */
#include "console/engine/package_unpack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/program_directory.h"
#include "tests/support/temp_dir.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

const std::string kSigtool = std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool";

// Everything below a folder: each file's path (relative) with its content, each folder and link with a
// mark of its kind. Two snapshots are equal only when nothing was added, removed or changed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // is_directory() and reading both follow links, so the link test has to come first: a linked
    // folder would otherwise count as a plain one, and a linked file by its target's content.
    if (entry.is_symlink()) {
      entries[name] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "folder";
    } else {
      entries[name] = test::ReadFile(entry.path());
    }
  }
  return entries;
}

// An outcome's error text for a failure message; empty when it worked.
std::string Why(const UnpackOutcome& outcome) {
  // Failure() is asked for only when there is one, so this can also be streamed into an assertion
  // that fails because the outcome was unexpectedly good.
  return outcome.Ok() ? std::string() : outcome.Failure().text;
}

// An installation in a folder of its own (`Root()/pexa`, so that the folder above it can be watched
// too): the build's vendor.ini and a complete database set of empty lists made by pexa-sigtool.
class PackageUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(programDir_);
    fs::copy_file(fs::path(PEXA_PROGRAM_DIR) / "vendor.ini", programDir_ / "vendor.ini");
    fs::create_directories(programDir_ / "lib");
    const test::TempDir sources;
    const auto built = Sigtool("--program-dir " + Quote(programDir_) + " build " + Quote(sources.Path()) +
                               " " + Quote(programDir_));
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a set that
    // was not built.
    ASSERT_EQ(built.status, 0) << built.output;
    // Read after the build, which has just filled the folder. The value is tied to this path: the
    // test that moves the installation away puts a linked one in the same place before it uses the
    // source.
    source_ = database::ReadDatabaseSource(programDir_);
  }

  static std::string Quote(const fs::path& path) { return test::ShellQuote(path.string()); }

  // The arguments reach a shell as they are, so callers quote each path themselves and can add a
  // redirection such as `< file`. Standard error is merged into the output, which lets a failed
  // command show its message in the assertion.
  static test::CommandResult Sigtool(const std::string& arguments) {
    return test::RunCommand(test::ShellQuote(kSigtool) + " " + arguments + " 2>&1");
  }

  // A file for the package, written outside the installation.
  fs::path Input(const std::string& name, const std::string& content) {
    fs::path file = inputs_ / name;
    test::WriteFile(file, content);
    return file;
  }

  // The bytes of a package made by `pexa-sigtool pack-update` from the given items.
  std::string Package(const std::string& items) {
    // Each call writes to this same path. The content is returned as a string, so an earlier
    // package stays usable after a later one was made.
    const fs::path package = inputs_ / "package.7z";
    const auto packed = Sigtool("pack-update --level 1 " + Quote(package) + " " + items);
    // The ASSERT macros need a function returning void, so a failed packing is only recorded here
    // and the test goes on.
    EXPECT_EQ(packed.status, 0) << packed.output;
    return test::ReadFile(package);
  }

  [[nodiscard]] const fs::path& Root() const { return root_.Path(); }

  test::TempDir root_;
  // Apart from root_, because some tests write inputs and packages between two snapshots of
  // Root(); below root_ these would count as changes made by the unpacking.
  test::TempDir inputs_;
  // Built from root_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  fs::path programDir_ = root_ / "pexa";
  database::DatabaseSource source_;
};

TEST_F(PackageUnpack, EachPackageLandsFlatInItsOwnFolder) {
  const fs::path list = Input("list.txt", "new list\r\n");
  // The first name uses slashes; the second, once the C++ escapes are resolved, is
  // win\dir\New2.DB; the third item has no --as and keeps its file's own name. All three must land
  // under their last component, and the capital .DB must count as a list's extension.
  const std::string package = Package("--as sub/dir/new1.dat " + Quote(list) + " --as 'win\\dir\\New2.DB' " +
                                      Quote(list) + " " + Quote(Input("top.dat", "top\r\n")));
  const struct {
    const char* operation;
    Unpacker extract;
    fs::path folder;
  } cases[] = {
      {"ExtractDatabase", ExtractDatabase, "data"},
      {"ExtractHeuristics", ExtractHeuristics, "."},
      {"ExtractLibBase", ExtractLibBase, "lib"},
      {"ExtractDeepBase", ExtractDeepBase, "deep"},
  };
  for (const auto& c : cases) {
    // A default argument is not available through an Unpacker, unlike in the direct calls to
    // ExtractDatabase, so an empty stop token is passed.
    const UnpackOutcome outcome = c.extract(package, source_, {});
    ASSERT_TRUE(outcome.Ok()) << c.operation << ": " << Why(outcome);
    // The names come back bare and in the order in which the items were packed. A plain byte sort
    // would put New2.DB first.
    EXPECT_EQ(*outcome, (std::vector<std::string>{"new1.dat", "New2.DB", "top.dat"})) << c.operation;
    // The folder "." is the program directory itself; normalizing removes the dot from the path.
    const fs::path folder = (programDir_ / c.folder).lexically_normal();
    EXPECT_EQ(test::ReadFile(folder / "new1.dat"), "new list\r\n") << c.operation;
    EXPECT_EQ(test::ReadFile(folder / "New2.DB"), "new list\r\n") << c.operation;
    EXPECT_EQ(test::ReadFile(folder / "top.dat"), "top\r\n") << c.operation;
    EXPECT_FALSE(fs::exists(folder / "sub")) << c.operation;
  }
  // Nothing but the lists: no folders from the package, no staging folder left behind.
  for (const auto& entry : fs::directory_iterator(programDir_ / "lib")) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
  }
}

TEST_F(PackageUnpack, OverwritesListsKeepingTheirModeAndTheLaterOfTwoItemsWins) {
  const fs::path live = programDir_ / "data" / "lib70.dat";
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a list put
  // down as a fresh file without its old mode would be noticed.
  fs::permissions(live, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string package = Package("--as a/lib70.dat " + Quote(Input("first.txt", "first\r\n")) +
                                      " --as b/lib70.dat " + Quote(Input("second.txt", "second\r\n")));

  const UnpackOutcome outcome = ExtractDatabase(package, source_);
  ASSERT_TRUE(outcome.Ok()) << Why(outcome);
  // Both items flatten to lib70.dat. The name is reported once, although the package held it
  // twice.
  EXPECT_EQ(*outcome, std::vector<std::string>{"lib70.dat"});
  EXPECT_EQ(test::ReadFile(live), "second\r\n");
  EXPECT_EQ(fs::status(live).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A user of a system-wide installation: their program directory links the installation's lists. An
// update makes the lists it brings the user's own and leaves the installation as it is.
TEST_F(PackageUnpack, OverTheInstallationsLinkedListsTheUpdatedListsAreTheUsers) {
  const fs::path installation = Root() / "installation";
  // The built set moves aside and a folder of links takes over its old path, so programDir_ and
  // source_ stay usable.
  fs::rename(programDir_, installation);
  // The result is an error text; empty means that the links were made.
  ASSERT_EQ(platform::OverlayInstallation(installation, programDir_), "");
  const std::string shipped = test::ReadFile(installation / "data" / "lib70.dat");
  const auto installationBefore = Snapshot(installation);

  const UnpackOutcome outcome =
      ExtractDatabase(Package("--as lib70.dat " + Quote(Input("new.txt", "new\r\n"))), source_);
  ASSERT_TRUE(outcome.Ok()) << Why(outcome);
  const fs::path updated = programDir_ / "data" / "lib70.dat";
  // Checked apart from the content: had the update written through the link into the
  // installation's file, reading the path would give the same new bytes.
  EXPECT_FALSE(fs::is_symlink(updated));
  EXPECT_EQ(test::ReadFile(updated), "new\r\n");
  // lib71.dat was not in the package, so it must still be a link; only a replaced list becomes a
  // file.
  EXPECT_EQ(fs::read_symlink(programDir_ / "data" / "lib71.dat"), installation / "data" / "lib71.dat");
  EXPECT_EQ(Snapshot(installation), installationBefore);
  EXPECT_EQ(test::ReadFile(installation / "data" / "lib70.dat"), shipped);
}

TEST_F(PackageUnpack, WritesNothingButListsAndNothingOutsideTheTarget) {
  const std::string list = Quote(Input("list.txt", "list\r\n"));
  // These are names that climb with either separator, rooted and drive names, links, a folder, and
  // names that are no list: ok.dat.txt ends in .txt, and .dat has nothing before its dot. link.dat
  // and folder.dat are named like lists, so their kind has to rule them out. Unlike
  // sub/dir/new1.dat in the first test, a climbing or rooted name is not cut down to its last
  // part; the whole item is dropped.
  const std::string hostile = "--as ../up.dat " + list + " --as '..\\back.dat' " + list +
                              " --as a/../../mid.dat " + list + " --as /tmp/abs.dat " + list +
                              " --as '\\root.dat' " + list + " --as 'C:\\drive.dat' " + list +
                              " --symlink link.dat /etc/passwd" +
                              " --symlink out.dat ../outside.dat --folder folder.dat --as pexa.exe " + list +
                              " --as a.ini " + list + " --as ok.dat.txt " + list + " --as .dat " + list;
  const auto before = Snapshot(Root());
  const UnpackOutcome onlyHostile = ExtractDatabase(Package(hostile), source_);
  // A package without a single wanted list is a success with an empty result, not an error.
  ASSERT_TRUE(onlyHostile.Ok()) << Why(onlyHostile);
  EXPECT_TRUE(onlyHostile->empty());
  EXPECT_EQ(Snapshot(Root()), before);
  // These places lie outside Root(), so the snapshots cannot cover them.
  for (const char* name : {"/tmp/abs.dat", "/root.dat", "/drive.dat"}) {
    EXPECT_FALSE(fs::exists(name)) << name;
  }

  // Beside a list that is wanted, the same items are still left out.
  const UnpackOutcome mixed = ExtractDatabase(Package(hostile + " --as good.dat " + list), source_);
  ASSERT_TRUE(mixed.Ok()) << Why(mixed);
  EXPECT_EQ(*mixed, std::vector<std::string>{"good.dat"});
  auto expected = before;
  // The key starts with pexa/ because the snapshot begins one level above the program directory.
  expected["pexa/data/good.dat"] = "list\r\n";
  EXPECT_EQ(Snapshot(Root()), expected);
}

TEST_F(PackageUnpack, ARefusedPackageChangesNothing) {
  const std::string list = Quote(Input("list.txt", "new\r\n"));
  const std::string good = Package("--as lib70.dat " + list + " --as new.dat " + list);
  // A packed list that is not a zip protected by the database password: the set would not load.
  const std::string unloadable = Package("--as lib70.dat " + list + " --as lib71.dat " + list);
  // Cutting removes the end of the file, where a 7z archive keeps its index. The name cases at the
  // end are intact archives refused for what they list; two of them also carry an acceptable
  // new.dat, once after the bad name and once before it, which must not be written either.
  const struct {
    const char* what;
    std::string package;
    const char* error;
  } cases[] = {
      {"cut to half", good.substr(0, good.size() / 2), "cannot be unpacked"},
      {"cut by one byte", good.substr(0, good.size() - 1), "cannot be unpacked"},
      {"a damaged byte in the data",
       [&] {
         std::string damaged = good;
         // A 7z file begins with a 32-byte header, so offset 40 lies in the packed data behind it.
         // The XOR with a nonzero value is certain to change the byte.
         damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
         return damaged;
       }(),
       "cannot be unpacked"},
      {"no 7z package", "PK\x03\x04 not a 7z", "cannot be unpacked"},
      {"empty", "", "cannot be unpacked"},
      {"a list that does not load", unloadable, "does not load"},
      {"a name with a line break", Package("--as 'new\nline.dat' " + list + " --as new.dat " + list),
       "control character"},
      {"two names that differ only in case", Package("--as New.dat " + list + " --as a/NEW.dat " + list),
       "differ only in case"},
      {"a list's name in another case", Package("--as new.dat " + list + " --as LIB71.DAT " + list),
       "\"LIB71.DAT\", which differs only in case from the list \"lib71.dat\""},
  };
  // One snapshot serves all the cases, since none of them may change anything.
  const auto before = Snapshot(Root());
  for (const auto& c : cases) {
    const UnpackOutcome outcome = ExtractDatabase(c.package, source_);
    ASSERT_FALSE(outcome.Ok()) << c.what;
    EXPECT_EQ(outcome.Failure().kind, common::ErrorKind::Damaged) << c.what;
    EXPECT_NE(outcome.Failure().text.find(c.error), std::string::npos) << c.what << ": " << Why(outcome);
    EXPECT_EQ(Snapshot(Root()), before) << c.what;
  }
}

// Threat Net reads lists the scanner does not: a package that replaces one must leave it loadable too.
TEST_F(PackageUnpack, AThreatNetListThatDoesNotLoadIsRefused) {
  // Makes two files: the plain line, fed to the tool through a redirection, and the encoded output
  // under the bare name. The quoted path of the second is returned, ready to follow --as.
  const auto encoded = [this](const std::string& name, const std::string& line) {
    const fs::path plain = Input(name + ".txt", line + "\r\n");
    const auto result =
        Sigtool("--program-dir " + Quote(programDir_) + " encode threatnet < " + Quote(plain));
    EXPECT_EQ(result.status, 0) << result.output;
    return Quote(Input(name, result.output));
  };
  // The accepted line has a token before its comma; "no token" has no comma at all. The accepted
  // case shows that the encoding is right, so the refusals come from the line itself.
  const struct {
    const char* what;
    Unpacker extract;
    std::string items;
    bool ok;
  } cases[] = {
      {"extra known paths with a token", ExtractLibBase,
       "--as LibExt37.db " + encoded("a", "W,system32\\x.dll"), true},
      {"extra known paths without a token", ExtractLibBase, "--as LibExt37.db " + encoded("b", "no token"),
       false},
      {"known paths without a token", ExtractDatabase, "--as lib67.dat " + encoded("c", "no token"), false},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because the accepted one changes the installation.
    const auto before = Snapshot(Root());
    const UnpackOutcome outcome = c.extract(Package(c.items), source_, {});
    EXPECT_EQ(outcome.Ok(), c.ok) << c.what << ": " << Why(outcome);
    if (!c.ok) {
      EXPECT_NE(outcome.Failure().text.find("The updated Threat Net lists do not load: "), std::string::npos)
          << c.what << ": " << Why(outcome);
      // The message must not mention a temporary update path, which is gone again by the time it
      // is read.
      EXPECT_EQ(outcome.Failure().text.find(".pexa-update-"), std::string::npos) << Why(outcome);
      EXPECT_EQ(Snapshot(Root()), before) << c.what;
    }
  }
}

// An update unpacks the downloaded file through the descriptor its size and digest were checked
// through, reading no more than the checked size: a file cut short since, or bytes past that size, are
// not the package that was checked.
TEST_F(PackageUnpack, APackageFileIsReadUpToItsCheckedSizeAndNoFurther) {
  const std::string package = Package("--as lib70.dat " + Quote(Input("list.txt", "new\r\n")));
  // With the file cut short, the data ends one byte before the checked size. With the size one too
  // small, the last byte is there but must not be read, so the package is incomplete in both
  // cases.
  const struct {
    const char* what;
    std::string file;
    std::uint64_t size;
    bool ok;
  } cases[] = {
      {"the whole file", package, package.size(), true},
      {"cut short after its check", package.substr(0, package.size() - 1), package.size(), false},
      {"checked one byte shorter than it is", package, package.size() - 1, false},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(Root());
    int error = 0;
    const platform::UniqueFd fd = platform::OpenSharedRead(Input("data.7z", c.file), error);
    ASSERT_TRUE(fd.Valid()) << c.what;
    ::lseek(fd.Get(), 0, SEEK_END);  // where the check's reading left it
    // The descriptor's offset is at the end of the file here, so the unpacking must choose its own
    // read position; reading on from the offset would yield nothing, even for the whole file.
    const UnpackOutcome outcome = ExtractDatabase(PackageBytes(fd.Get(), c.size), source_);
    ASSERT_EQ(outcome.Ok(), c.ok) << c.what << ": " << Why(outcome);
    if (c.ok) {
      EXPECT_EQ(test::ReadFile(programDir_ / "data" / "lib70.dat"), "new\r\n") << c.what;
    } else {
      EXPECT_EQ(outcome.Failure().kind, common::ErrorKind::Damaged) << c.what;
      EXPECT_NE(outcome.Failure().text.find("cannot be unpacked"), std::string::npos)
          << c.what << ": " << Why(outcome);
      EXPECT_EQ(Snapshot(Root()), before) << c.what;
    }
  }
}

TEST_F(PackageUnpack, AMissingTargetFolderIsRefusedByNameAndNothingIsMade) {
  const std::string package = Package("--as DeepExt17.db " + Quote(Input("list.txt", "new\r\n")));
  fs::remove_all(programDir_ / "deep");
  const auto before = Snapshot(Root());
  const UnpackOutcome outcome = ExtractDeepBase(package, source_);
  ASSERT_FALSE(outcome.Ok());
  // Unwritable tells a fault of the target folder from a package that is Damaged.
  EXPECT_EQ(outcome.Failure().kind, common::ErrorKind::Unwritable);
  EXPECT_EQ(outcome.Failure().text, "Cannot make a staging folder in \"" + (programDir_ / "deep").string() +
                                        "\": No such file or directory.");
  EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(PackageUnpack, AStopEndsTheUnpackingAsAStopAndChangesNothing) {
  const std::string package = Package("--as lib70.dat " + Quote(Input("list.txt", "new\r\n")));
  std::stop_source stop;
  // Requested before the call, so the result does not depend on timing.
  stop.request_stop();
  const auto before = Snapshot(Root());
  const UnpackOutcome outcome = ExtractDatabase(package, source_, stop.get_token());
  ASSERT_TRUE(outcome.Stopped());
  EXPECT_EQ(outcome.Failure().text, "The unpacking was stopped.");
  EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(PackageUnpack, AListThatDoesNotLoadIsNamedByItsOwnPlace) {
  // A plain text is no loadable DeepExt17.db. The error has to give the path in deep/ where the
  // list belongs, not the temporary one.
  const UnpackOutcome outcome =
      ExtractDeepBase(Package("--as DeepExt17.db " + Quote(Input("plain.txt", "plain\r\n"))), source_);
  ASSERT_FALSE(outcome.Ok());
  EXPECT_NE(outcome.Failure().text.find((programDir_ / "deep" / "DeepExt17.db").string()), std::string::npos)
      << Why(outcome);
  EXPECT_EQ(outcome.Failure().text.find(".pexa-update-"), std::string::npos) << Why(outcome);
}

TEST_F(PackageUnpack, TheLimitCountsEveryByteAsItInflates) {
  const std::string package = Package("--as a.dat " + Quote(Input("a.txt", std::string(600, 'a'))) +
                                      " --as skipped.exe " + Quote(Input("b.txt", std::string(300, 'b'))) +
                                      " --as c.dat " + Quote(Input("c.txt", std::string(100, 'c'))));
  // The items hold 600 + 300 + 100 = 1000 bytes, so a limit of 1000 is just enough and 999 is not.
  // The two wanted lists alone come to 700; that limit fails as well because the skipped .exe
  // counts too.
  const struct {
    std::uint64_t limit;
    bool ok;
  } cases[] = {{1000, true}, {999, false}, {700, false}};
  for (const auto& c : cases) {
    const UnpackOutcome outcome = UnpackPackage(package, programDir_ / "data", source_, c.limit);
    EXPECT_EQ(outcome.Ok(), c.ok) << c.limit << ": " << Why(outcome);
    EXPECT_EQ(fs::exists(programDir_ / "data" / "a.dat"), c.ok) << c.limit;
    if (!c.ok) {
      EXPECT_NE(outcome.Failure().text.find("unpacks to more than"), std::string::npos) << Why(outcome);
    }
    // Without this, the a.dat from the accepted case would still exist in the refused ones.
    // Removing a file that is not there is no error.
    fs::remove(programDir_ / "data" / "a.dat");
  }
}

// The peak memory of this process since the mark was reset, in KiB.
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      // The label "VmHWM:" has 6 characters. stol skips the blanks after it and stops at the unit,
      // so "VmHWM:  12345 kB" gives 12345.
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

TEST_F(PackageUnpack, AGibibyteOfZerosIsRefusedWhileItInflates) {
  const fs::path zeros = inputs_ / "zeros.dat";
  // resize_file needs an existing file, so an empty one is made first.
  std::ofstream(zeros).close();
  fs::resize_file(zeros, std::uint64_t{1} << 30);  // sparse: no gibibyte on the disk for the input
  const std::string package = Package(Quote(zeros));
  fs::remove(zeros);
  // The package stays in memory during the measurement; below 4 MiB it is small beside the 64 MiB
  // of growth allowed at the end.
  ASSERT_LT(package.size(), std::size_t{4} << 20);

  const auto before = Snapshot(Root());
  // The temporary stream is closed at the end of this statement, which writes the value out before
  // the next line reads the peak.
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak-memory mark
  const long peakBefore = PeakMemoryKiB();
  const UnpackOutcome outcome = ExtractDatabase(package, source_);
  const long peakAfter = PeakMemoryKiB();
  EXPECT_FALSE(outcome.Ok());
  // 512 MiB is the limit that applies when the caller gives none; the zeros come to twice that.
  EXPECT_NE(outcome.Failure().text.find("unpacks to more than 512 MiB"), std::string::npos) << Why(outcome);
  EXPECT_EQ(Snapshot(Root()), before);
  // Inflated block by block and written out: the memory does not grow with the package's content.
  EXPECT_LT(peakAfter - peakBefore, 64 * 1024) << peakBefore << " KiB before, " << peakAfter << " KiB after";
}

}  // namespace
}  // namespace pexa::console
