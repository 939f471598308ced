#include "scanner/engine/stream_path.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

// A stream path names a stream only where the file has that stream and no file bears the whole name.
TEST(StreamOnDrive, OnlyAStreamTheFileHasIsAStream) {
  test::TempDir dir;
  test::WriteFile(dir / "readme.txt", "a harmless text");
  test::WriteFile(dir / "notes:draft.exe", "a Linux name with a colon");
  if (::setxattr((dir / "readme.txt").c_str(), "user.evil.exe", "MZ", 2, 0) != 0) {
    GTEST_SKIP() << "the temporary folder keeps no user attributes: " << std::strerror(errno);
  }
  const auto drives = platform::DriveMap::FromLetters({{'C', dir.Path()}});
  const auto stream = StreamOnDrive(*drives, "C:\\README.TXT:evil.exe");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->file, "C:\\README.TXT");
  EXPECT_EQ(stream->stream, "evil.exe");
  for (const char* path : {"C:\\readme.txt:other.exe", "C:\\notes:draft.exe", "C:\\readme.txt",
                           "C:", "C:\\missing.txt:evil.exe"}) {
    EXPECT_FALSE(StreamOnDrive(*drives, path)) << path;
  }
}

}  // namespace
}  // namespace pexa::scanner
