#include "scanner/engine/ordered_digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_digest.h"
#include "tests/support/temp_dir.h"

namespace pexa::engine {
namespace {

// A large file first, then many small ones: the small digests are ready long before the large one, yet
// every digest comes back in the order given, each the digest of its own file (begun from its head).
TEST(OrderedDigests, DigestsComeBackInTheOrderGiven) {
  test::TempDir dir;
  std::vector<std::filesystem::path> files;
  files.push_back(dir / "large");
  test::WriteFile(files.back(), std::string(6 * 1024 * 1024, 'L'));
  for (int i = 0; i < 40; ++i) {
    files.push_back(dir / ("small" + std::to_string(i)));
    test::WriteFile(files.back(), "MZ small " + std::to_string(i));
  }
  std::vector<std::string> handedBack;
  {
    OrderedDigests digests(2);
    for (const auto& file : files) {
      platform::UniqueFd fd = platform::OpenSharedRead(file);
      ASSERT_TRUE(fd.Valid());
      std::vector<unsigned char> head(2);
      ASSERT_EQ(platform::ReadUpTo(fd.Get(), head.data(), head.size()), 2);
      digests.Add(std::move(fd), std::move(head),
                  [&handedBack](std::string digest) { handedBack.push_back(std::move(digest)); });
    }
    digests.Finish();
    EXPECT_EQ(handedBack.size(), files.size());
    digests.Finish();  // nothing left: returns at once
  }
  ASSERT_EQ(handedBack.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(handedBack[i], FileDigest(files[i])) << files[i];
  }
}

// Small files digested at once on the adding thread keep their place among files given to the workers,
// whichever finishes first.
TEST(OrderedDigests, SmallFilesKeepTheirPlaceAmongLargeOnes) {
  test::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(dir / ("file" + std::to_string(i)));
    const bool large = i % 3 == 0;
    test::WriteFile(files.back(), large ? std::string(std::size_t{1} << 20, static_cast<char>('A' + i))
                                        : "MZ small " + std::to_string(i));
  }
  std::vector<std::string> handedBack;
  OrderedDigests digests(2);
  for (const auto& file : files) {
    platform::UniqueFd fd = platform::OpenSharedRead(file);
    ASSERT_TRUE(fd.Valid());
    std::vector<unsigned char> head(4096);
    const long got = platform::ReadUpTo(fd.Get(), head.data(), head.size());
    ASSERT_GT(got, 0);
    head.resize(static_cast<std::size_t>(got));
    auto done = [&handedBack](std::string digest) { handedBack.push_back(std::move(digest)); };
    if (head.size() < 4096) {
      digests.AddSmall(std::move(fd), std::move(head), done);
    } else {
      digests.Add(std::move(fd), std::move(head), done);
    }
  }
  digests.Finish();
  ASSERT_EQ(handedBack.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(handedBack[i], FileDigest(files[i])) << files[i];
  }
}

// Tasks run on the workers (here: the digest of a file opened there) are handed back in their place
// among digests of files given open; a task with nothing to hand back keeps no place.
TEST(OrderedDigests, TasksAreHandedBackInTheirPlace) {
  test::TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(dir / ("file" + std::to_string(i)));
    test::WriteFile(files.back(), i % 5 == 0 ? std::string(std::size_t{1} << 20, static_cast<char>('A' + i))
                                             : "MZ " + std::to_string(i));
  }
  std::vector<std::string> handedBack;
  std::vector<std::string> expected;
  OrderedDigests digests(3);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i % 5 == 0) {  // the large ones, given open
      platform::UniqueFd fd = platform::OpenSharedRead(files[i]);
      ASSERT_TRUE(fd.Valid());
      digests.Add(std::move(fd), {},
                  [&handedBack](std::string digest) { handedBack.push_back(std::move(digest)); });
      expected.push_back(FileDigest(files[i]));
    } else if (i % 5 == 1) {  // a task that finds nothing to hand back
      digests.AddTask([] { return std::function<void()>(); });
    } else {
      digests.AddTask([&handedBack, file = files[i]] {
        return std::function<void()>(
            [&handedBack, digest = FileDigest(file)] { handedBack.push_back(digest); });
      });
      expected.push_back(FileDigest(files[i]));
    }
  }
  digests.Finish();
  EXPECT_EQ(handedBack, expected);
}

}  // namespace
}  // namespace pexa::engine
