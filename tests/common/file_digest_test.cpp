#include "common/file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <span>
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
    int error = 0;
    const platform::UniqueFd fd = platform::OpenSharedRead(dir / "large", error, &opened);
    ASSERT_TRUE(fd.Valid());
    EXPECT_EQ(opened.size, large.size());
    std::vector<unsigned char> head(headSize);
    ASSERT_EQ(platform::ReadUpTo(fd.Get(), head.data(), head.size()), static_cast<long>(headSize));
    EXPECT_EQ(DigestOfRest(head, fd.Get()), expected) << headSize;
  }
}

// Files begun and digested together give each the digest it has alone, in their order: sizes across
// the block edges and past a read, heads of any length, a read that fails, and too few files for lanes.
TEST(FileDigest, FilesDigestedTogetherMatchEachAlone) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"folder"});
  const std::vector<std::size_t> sizes{0, 2, 63, 64, 4095, 4096, 4097, 70'000, 300'017, 5, 128};
  std::vector<std::string> expected;
  std::vector<platform::UniqueFd> fds;
  std::vector<std::vector<unsigned char>> heads;
  int error = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string content(sizes[i], static_cast<char>('a' + i));
    // Appended, not "f" + number: GCC 12 at -O3 warns falsely (-Wrestrict) of the inserting operator+.
    auto path = dir / "f";
    path += std::to_string(i);
    test::WriteFile(path, content);
    expected.push_back(FileDigest(path));
    fds.push_back(platform::OpenSharedRead(path, error));
    ASSERT_TRUE(fds.back().Valid());
    heads.emplace_back(std::min<std::size_t>(sizes[i], i % 3 == 0 ? 4096 : i));
    ASSERT_EQ(platform::ReadUpTo(fds.back().Get(), heads.back().data(), heads.back().size()),
              static_cast<long>(heads.back().size()));
  }
  // A folder opens, and then its read fails.
  fds.emplace_back(::open((dir / "folder").c_str(), O_RDONLY | O_CLOEXEC));
  heads.emplace_back();
  expected.emplace_back(kUnreadableDigest);
  std::vector<BegunFile> files;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    files.push_back({heads[i], fds[i].Get()});
  }
  EXPECT_EQ(DigestsOfRest(files), expected);
  // Two are digested one by one; none gives none.
  for (std::size_t i = 0; i < fds.size(); ++i) {
    ASSERT_EQ(::lseek(fds[i].Get(), static_cast<off_t>(heads[i].size()), SEEK_SET),
              static_cast<off_t>(heads[i].size()))
        << i;
  }
  EXPECT_EQ(DigestsOfRest(std::span(files).last(2)), std::vector(expected.end() - 2, expected.end()));
  EXPECT_TRUE(DigestsOfRest({}).empty());

  // Their sizes known, the same digests, together and one by one.
  const auto rewind = [&] {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      ASSERT_EQ(::lseek(fds[i].Get(), static_cast<off_t>(heads[i].size()), SEEK_SET),
                static_cast<off_t>(heads[i].size()));
    }
  };
  rewind();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    files[i].size = sizes[i];
  }
  EXPECT_EQ(DigestsOfRest(files), expected);
  rewind();
  EXPECT_EQ(DigestsOfRest(std::span(files).first(2)), std::vector(expected.begin(), expected.begin() + 2));
}

// A file of known size is digested as it stood when its size was stated: what is appended later is
// not read, and one cut short meanwhile ends where it ends now. Alone and in lanes alike.
TEST(FileDigest, KnownSizeEndsTheDigest) {
  test::TempDir dir;
  test::WriteFile(dir / "abc", "abc");
  const std::string abc = FileDigest(dir / "abc");
  for (const std::size_t together : {std::size_t{2}, std::size_t{4}}) {  // one by one, and in lanes
    SCOPED_TRACE(together);
    std::vector<platform::UniqueFd> fds;
    std::vector<BegunFile> files;
    int error = 0;
    for (std::size_t i = 0; i < together; ++i) {
      auto path = dir / "f";
      path += std::to_string(i);
      test::WriteFile(path, i % 2 == 0 ? "abc" : "abcdef");
      fds.push_back(platform::OpenSharedRead(path, error));
      ASSERT_TRUE(fds.back().Valid());
      files.push_back({{}, fds.back().Get(), i % 2 == 0 ? 3 : 6});
      // Grown, or cut back to three bytes, after the size was stated.
      ASSERT_EQ(::truncate(path.c_str(), i % 2 == 0 ? 100'000 : 3), 0);
    }
    EXPECT_EQ(DigestsOfRest(files), std::vector<std::string>(together, abc));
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
