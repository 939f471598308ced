// A disk image's files as the scan's known-files passes reach them, when the image lies: a file whose
// entry states a size of petabytes over a few bytes of data is not read to its end (its tail would
// read as zeros for ever) and matches no clean file; a file of honest size gives its digest.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "common/disk_image/disk_image.h"
#include "common/file_digest.h"
#include "scanner/engine/image_volumes.h"
#include "tests/disk_image/crafted_ntfs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_disk_image.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

std::string DigestOf(const fs::path& folder, const std::string& bytes) {
  const fs::path file = folder / "expected.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::string digest = common::DigestOfRest({}, fd);
  ::close(fd);
  return digest;
}

TEST(ImageVolumesHostileTest, AStatedSizeThatLiesIsNotReadToItsEnd) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempDir temp;
  // Sparse: its zero blocks are holes, so that its data comes in several runs.
  const std::string zeros(4096, '\0');
  const std::string content = "MZ" + std::string(4094, 'x') + zeros + std::string(4096, 'y') + zeros +
                              std::string(4096, 'z') + zeros + std::string(4096, 'w');
  const struct {
    const char16_t* name;
    std::uint64_t statedSize;  // 0: as written
    bool digested;
  } cases[] = {
      {u"honest.exe", 0, true},
      {u"peta.exe", std::uint64_t{1} << 48, false},
      {u"fivegib.exe", std::uint64_t{5} << 30, false},
  };
  std::vector<test::LayoutFile> files;
  for (const auto& c : cases) {
    files.emplace_back(fs::path(std::u16string(c.name)).string(), content, test::kSparse);
  }
  const fs::path ntfs = temp / "ntfs.img";
  test::MakeNtfsFile(ntfs, 16, "Sizes", files);
  // A run longer than its volume is refused, and a volume larger than its disk is cut short: so the
  // volume states a size of its own, on a qcow2 disk that states one as large at the cost of its tables.
  constexpr std::uint64_t kDisk = std::uint64_t{1} << 49;
  test::StateVolumeSize(ntfs, kDisk - (1 << 20));
  for (const auto& c : cases) {
    if (c.statedSize != 0) {
      test::InflateFileSize(ntfs, c.name, c.statedSize);
    }
  }
  const fs::path qcow = temp / "ntfs.qcow2";
  const std::string convert = "qemu-img convert -f raw -O qcow2 '" + ntfs.string() + "' '" + qcow.string() +
                              "' && qemu-img resize -q -f qcow2 '" + qcow.string() + "' " +
                              std::to_string(kDisk);
  ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  auto image = disk_image::DiskImage::Open(qcow);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  const char letter = image->Partitions().at(0).letter;
  const auto volume = image->FileSystem(letter);
  ASSERT_TRUE(volume) << image->Partitions().at(0).unreadable.value_or("");
  const scanner::ImageVolumes volumes(std::make_shared<const disk_image::DiskImage>(std::move(*image)));
  const std::string honestDigest = DigestOf(temp.Path(), content);
  for (const auto& c : cases) {
    const std::string name = fs::path(std::u16string(c.name)).string();
    SCOPED_TRACE(name);
    const auto found = volume->Find("\\" + name);
    ASSERT_TRUE(found.Ok()) << found.Failure().text;
    EXPECT_EQ(found->entry.size, c.statedSize != 0 ? c.statedSize : content.size());
    const std::unique_ptr<scanner::VolumeFile> file = volumes.FindFile(std::string{letter} + ":\\" + name);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->StartsWithMz());
    EXPECT_EQ(file->Digest(), c.digested ? honestDigest : std::string(common::kUnreadableDigest));
  }
}

// Folders that list an ancestor or themselves, and one folder under two names: the walk ends, and
// gives each file once; a tree hundreds of folders deep is walked to its bottom.
TEST(ImageVolumesHostileTest, AFolderCycleEndsAndGivesEachFileOnce) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempDir temp;
  std::string deep = "Deep";
  for (int level = 0; level < 300; ++level) {
    deep += "\\d";
  }
  const fs::path ntfs = temp / "ntfs.img";
  test::MakeNtfsFile(ntfs, 16, "Cycles",
                     {{"top.exe", "MZ top"},
                      {"Loop\\Inner\\in.exe", "MZ in"},
                      {"Loop\\UpToRoot\\", ""},
                      {"Loop\\BackToLoop\\", ""},
                      {"Twin\\", ""},
                      {deep + "\\deep.exe", "MZ deep"}});
  const std::uint64_t loop = test::FileReference(ntfs, u"Loop");
  test::Repoint(ntfs, u"UpToRoot", test::kRootReference);
  test::Repoint(ntfs, u"BackToLoop", loop);
  test::Repoint(ntfs, u"Twin", loop);

  auto image = disk_image::DiskImage::Open(ntfs);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  const std::string root = std::string{image->Partitions().at(0).letter} + ":";
  // The cycles are there: each loop's name leads where it was pointed.
  const auto volume = image->FileSystem(root[0]);
  ASSERT_TRUE(volume);
  for (const char* path :
       {"\\Loop\\UpToRoot\\top.exe", "\\Loop\\BackToLoop\\Inner\\in.exe", "\\Twin\\Inner\\in.exe"}) {
    EXPECT_TRUE(volume->Find(path).Ok()) << path;
  }
  const scanner::ImageVolumes volumes(std::make_shared<const disk_image::DiskImage>(std::move(*image)));
  std::vector<std::string> walked;
  volumes.WalkFiles(
      {root + "\\"}, [] { return true; },
      [&](const std::string& path, const scanner::VolumeFile&) { walked.push_back(path); });
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{root + "\\" + deep + "\\deep.exe",
                                              root + "\\Loop\\Inner\\in.exe", root + "\\top.exe"}));
}

// A chain of folders thousands deep, each named with 240 characters: the paths of all the folders
// the walk is inside add up to gigabytes, though the image holds a few megabytes of them. The walk
// keeps one path, not one for each of them: it ends within a few hundred megabytes more than it
// started with (a child process's address space is limited to that).
TEST(ImageVolumesHostileTest, AVeryDeepTreeIsWalkedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  constexpr int kDepth = 4000;
  const std::string longTail(240, 'x');
  // A prefix and a four-digit number, appended piece by piece: GCC at -O3 takes a literal added before
  // a temporary for an overlapping copy.
  const auto named = [](std::string_view prefix, int i) {
    const std::string digits = std::to_string(i);
    std::string name(prefix);
    name.append(4 - digits.size(), '0');
    name += digits;
    return name;
  };
  // Folders F0000 to F3999 in the root, each with one long-named folder; each long-named folder is
  // then made to be the next F folder, and the last holds the files. The root's other names lead to
  // F0000, so that the walk goes down the whole chain whichever it lists first.
  std::vector<test::LayoutFile> files;
  std::vector<std::pair<std::u16string, std::u16string>> links;
  const auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  for (int i = 0; i < kDepth; ++i) {
    const std::string child = named("Zq", i) + longTail;
    files.emplace_back(named("F", i) + "\\" + child + "\\", "");
    if (i + 1 < kDepth) {
      links.emplace_back(wide(child), wide(named("F", i + 1)));
    }
    if (i > 0) {
      links.emplace_back(wide(named("F", i)), u"F0000");  // the root leads into the chain at its top
    }
  }
  // The bottom holds many files, whose paths of a megabyte each would add up to more than the limit
  // if a run of the walk held them all.
  constexpr int kBottomFiles = 600;
  const std::string bottom = named("F", kDepth - 1) + named("\\Zq", kDepth - 1) + longTail;
  for (int i = 0; i < kBottomFiles; ++i) {
    files.emplace_back(bottom + named("\\b", i) + ".exe", "MZ bottom");
  }
  test::TempDir temp;
  const fs::path ntfs = temp / "ntfs.img";
  test::MakeNtfsFile(ntfs, 64, "Deep", files);
  test::RepointMany(ntfs, links);
  auto image = disk_image::DiskImage::Open(ntfs);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  const std::string root = std::string{image->Partitions().at(0).letter} + ":";
  const scanner::ImageVolumes volumes(std::make_shared<const disk_image::DiskImage>(std::move(*image)));
  std::string expected = root + "\\F0000";
  for (int i = 0; i < kDepth; ++i) {
    expected += named("\\Zq", i) + longTail;
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (rlim_t{512} << 20), used + (rlim_t{512} << 20)};
    ::setrlimit(RLIMIT_AS, &limit);
    try {
      int walked = 0;
      bool atTheBottom = true;
      volumes.WalkFiles(
          {root + "\\"}, [] { return true; },
          [&](const std::string& path, const scanner::VolumeFile&) {
            ++walked;
            atTheBottom =
                atTheBottom && path.starts_with(expected + "\\b") && path.size() == expected.size() + 10;
          });
      ::_exit(walked == kBottomFiles && atTheBottom ? 0 : 2);
    } catch (const std::bad_alloc&) {
      ::_exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: walked other files than those at the bottom; 3: out of memory";
}

}  // namespace
}  // namespace pexa
