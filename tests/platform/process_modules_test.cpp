#include "platform/process_modules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

TEST(ImageMappings, ImageFilesOnceInFirstAppearanceOrder) {
  const std::string maps =
      "55d0c0000000-55d0c0001000 r--p 00000000 fd:01 100 /usr/bin/prog\n"
      "55d0c0001000-55d0c0002000 r-xp 00001000 fd:01 100 /usr/bin/prog\n"
      "7f0000000000-7f0000001000 r-xp 00000000 fd:01 200                        /lib/with two  blanks.so\n"
      "7f0000001000-7f0000002000 r-xp 00000000 fd:01 300 /lib/line\\012end.so\n"
      "7f0000002000-7f0000003000 rw-p 00000000 fd:01 400 /data/not code.bin\n"
      "7f0000003000-7f0000004000 r-xp 00000000 fd:01 500 /lib/removed.so (deleted)\n"
      "7f0000004000-7f0000005000 r-xp 00000000 00:01 600 /memfd:jit (deleted)\n"
      "7f0000005000-7f0000006000 r-xs 00000000 00:01 700 /SYSV00000000\n"
      "7f0000006000-7f0000007000 r-xp 00000000 00:00 0 \n"
      "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0                          [vdso]\n"
      "7f0000008000-7f0000009000 r-xp 00002000 fd:01 100 /usr/bin/prog\n"
      "7f0000009000-7f000000a000 r-xp 00000000 fd:01 800 /lib/last.so";
  // A removed file is still a module, under its path, read through the process's view of the mapping.
  const std::vector<ProcessModule> expected{
      {"/usr/bin/prog"},
      {"/lib/with two  blanks.so"},
      {"/lib/line\nend.so"},
      {"/lib/removed.so", false, true, "/proc/4242/map_files/7f0000003000-7f0000004000"},
      {"/lib/last.so"}};
  EXPECT_EQ(ImageMappings(maps, 4242), expected);
}

// Wine keeps only the header of an image mapped from its file when it had to copy the sections: a view
// of the file's start, private and read-only. Any other view of a file without code is data.
TEST(ImageMappings, ABareHeaderViewIsReportedAsSuch) {
  const std::string maps =
      "00320000-00331000 r--s 00000000 fe:00 10 /usr/share/wine/x86_64-windows/apisetschema.dll\n"
      "140000000-140001000 r--p 00000000 fe:00 11 /prefix/drive_c/copied sections.exe\n"
      "170000000-170001000 r--p 00000000 fe:00 12 /prefix/drive_c/mapped.dll\n"
      "170001000-170069000 r-xp 00001000 fe:00 12 /prefix/drive_c/mapped.dll\n"
      "180000000-180001000 r--p 00001000 fe:00 13 /data/from the middle.bin\n"
      "190000000-190001000 rw-p 00000000 fe:00 14 /data/writable copy.bin\n"
      "1a0000000-1a0001000 r--p 00000000 fe:00 15 /prefix/drive_c/copied sections.exe\n"
      "7f0000000000-7f0000001000 r--p 00000000 fd:01 16 /usr/lib/locale/locale-archive";
  const std::vector<ProcessModule> expected{{"/prefix/drive_c/copied sections.exe", true},
                                            {"/prefix/drive_c/mapped.dll", false},
                                            {"/usr/lib/locale/locale-archive", true}};
  EXPECT_EQ(ImageMappings(maps, 1), expected);
}

// A file may be named with the suffix the tables give removed files: it is that file when the name as
// written is the mapped file (its inode), and removed otherwise.
TEST(ImageMappings, ANameEndingInDeletedIsAFileWhenItIsTheMappedOne) {
  test::TempDir dir;
  const std::filesystem::path named = dir / "lib (deleted)";
  test::WriteFile(named, "MZ");
  struct ::stat status {};
  ASSERT_EQ(::stat(named.c_str(), &status), 0);
  const std::string inode = std::to_string(status.st_ino);
  const std::string other = std::to_string(status.st_ino + 1);
  const std::string maps = "7f0000000000-7f0000001000 r-xp 00000000 fd:01 " + inode + " " + named.string() +
                           "\n7f0000001000-7f0000002000 r-xp 00000000 fd:01 " + other + " " + named.string() +
                           " (deleted)\n"
                           "7f0000002000-7f0000003000 r-xp 00000000 fd:01 " +
                           other + " " + dir.Path().string() + "/lib (deleted)\n";
  const std::vector<ProcessModule> modules = ImageMappings(maps, 7);
  ASSERT_EQ(modules.size(), 2u) << testing::PrintToString(modules.size());
  EXPECT_EQ(modules[0], ProcessModule{named});
  // The second names the same path once its suffix is taken off: the first already listed it. The
  // third, written like the first but not that file (another inode), is a removed "lib".
  EXPECT_EQ(modules[1],
            (ProcessModule{dir / "lib", false, true, "/proc/7/map_files/7f0000002000-7f0000003000"}));
}

TEST(ProcessModules, TheRunningProgramComesFirst) {
  const std::vector<int> pids = ProcessIds();
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
  const auto modules = ProcessModules(::getpid());
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules.front(), ProcessModule{std::filesystem::read_symlink("/proc/self/exe")});
  EXPECT_EQ(std::count(modules.begin(), modules.end(), modules.front()), 1);
}

}  // namespace
}  // namespace pexa::platform
