#include "common/file_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

TEST(FileDigest, UpperCaseMd5OfTheWholeContent) {
  test::TempDir dir;
  test::WriteFile(dir / "empty", "");
  test::WriteFile(dir / "abc", "abc");
  std::string large(3 * 1024 * 1024 + 17, 'x');  // spans many reads
  test::WriteFile(dir / "large", large);
  EXPECT_EQ(FileDigest(dir / "empty"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(FileDigest(dir / "abc"), "900150983CD24FB0D6963F7D28E17F72");
  const std::string sum = test::RunCommand("md5sum " + test::ShellQuote((dir / "large").string())).output;
  std::string expected = sum.substr(0, 32);
  for (char& c : expected) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(FileDigest(dir / "large"), expected);

  // A digest begun from bytes already read goes on from the same descriptor to the same result.
  for (const std::size_t headSize : {std::size_t{0}, std::size_t{2}, std::size_t{4096}}) {
    platform::OpenedFile opened;
    const platform::UniqueFd fd = platform::OpenSharedRead(dir / "large", nullptr, &opened);
    ASSERT_TRUE(fd.Valid());
    EXPECT_EQ(opened.size, large.size());
    std::vector<unsigned char> head(headSize);
    ASSERT_EQ(platform::ReadUpTo(fd.Get(), head.data(), head.size()), static_cast<long>(headSize));
    EXPECT_EQ(DigestOfRest(head, fd.Get()), expected) << headSize;
  }
}

TEST(FileDigest, EveryFailureIs123) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"folder"});
  EXPECT_EQ(FileDigest(dir / "missing"), "123");
  EXPECT_EQ(FileDigest(dir / "folder"), "123");    // opens, but reading fails
  EXPECT_EQ(FileDigest("/proc/self/mem"), "123");  // opens, the first read fails with an I/O error
  // Neither waited on nor read without end.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(FileDigest(dir / "fifo"), "123");
  EXPECT_EQ(FileDigest("/dev/zero"), "123");
  if (::geteuid() != 0) {
    test::WriteFile(dir / "locked", "secret");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    EXPECT_EQ(FileDigest(dir / "locked"), "123");
  }
}

}  // namespace
}  // namespace pexa::common
